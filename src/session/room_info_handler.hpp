#pragma once

#include <set>
#include <string>

#include "platform/engine.hpp"
#include "platform/room.hpp"

namespace vellumbra {

// The room's name and head count on a label of its own object: the name, a
// line break, then "1 person" or "N people". Refreshed 0.5 s after a peer
// enters or leaves, so that the room's player list has settled; once the
// connection is gone it keeps the last room it showed. Each entry
// and departure is also posted as a notice ("Bob joined", "Bob left").
class RoomInfoHandler : public engine::Component, public net::RoomListener {
public:
    static constexpr double UPDATE_DELAY_SECONDS = 0.5;

    // The label's text for a room name and a number of people.
    static std::string RoomInfoText(const std::string& roomName, std::size_t people);

    void UpdateRoomInfo();

protected:
    void OnCreate() override;
    void OnDestroy() override;

private:
    void OnPeerEntered(const net::PeerInfo& peer) override;
    void OnPeerLeft(const net::PeerInfo& peer, bool inactive) override;
    void OnNicknameChanged(const net::PeerInfo& peer) override;
    engine::Routine UpdateRoomInfoAfterDelay();
    // Posts "NAME joined" to the room's notices.
    void NoticeJoined(const net::PeerInfo& peer);

    engine::Handle<engine::Label> _roomInfo;
    // The label shows a room the client was in.
    bool _showsRoom = false;
    // Peers that entered before their nickname was set (a peer names itself
    // once its join completes): their entry is logged when the name arrives.
    std::set<std::int32_t> _unnamedEntries;
};

}  // namespace vellumbra
