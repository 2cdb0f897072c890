#pragma once

#include <string>

#include "platform/engine.hpp"
#include "platform/room.hpp"

namespace vellumbra {

// The room's name and head count on a label of its own object: the name, a
// line break, then "1 person" or "N people". Refreshed 0.5 s after a peer
// enters or leaves, so that the room's player list has settled.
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
    engine::Routine UpdateRoomInfoAfterDelay();

    engine::Handle<engine::Label> _roomInfo;
};

}  // namespace vellumbra
