#pragma once

#include <string>
#include <vector>

#include "platform/engine.hpp"
#include "platform/room.hpp"

namespace vellumbra {

// The roster panel: a label listing everyone in the room by display name
// (the nickname before "_"), the local user first and marked " (you)", the
// others in peer-number order. Rewritten every frame from the room client's
// peers, so it is right from the first frame after any change; once the
// connection is gone it keeps the last peers listed, the others marked
// offline.
class RoomRosterHandler : public engine::Component {
public:
    static constexpr const char* TITLE = "IN THE ROOM";

    // Scene settings.
    engine::Handle<engine::Label> _rosterText;

    // The label's text for the client's current peers.
    static std::string RosterText(const net::RoomClient& client);

protected:
    void OnUpdate() override;

private:
    struct Entry {
        std::string Name;
        bool IsLocal = false;
    };
    static std::vector<Entry> Entries(const net::RoomClient& client);
    static std::string RosterText(const std::vector<Entry>& entries, bool offline);

    std::vector<Entry> _lastEntries;
    bool _wasInRoom = false;
};

}  // namespace vellumbra
