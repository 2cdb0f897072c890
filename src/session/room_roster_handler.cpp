#include "session/room_roster_handler.hpp"

#include "players/player_handler.hpp"
#include "session/offline_banner.hpp"

namespace vellumbra {

namespace {

std::string ShownName(const net::PeerInfo& peer) {
    std::string_view name = NicknameDisplayName(peer.Nickname);
    // A peer that has not named itself yet still takes a line.
    return name.empty() ? std::string("(joining)") : std::string(name);
}

}  // namespace

std::string RoomRosterHandler::RosterText(const net::RoomClient& client) {
    return RosterText(Entries(client), false);
}

std::vector<RoomRosterHandler::Entry> RoomRosterHandler::Entries(const net::RoomClient& client) {
    std::vector<Entry> entries;
    const auto& peers = client.Peers();
    if (auto local = peers.find(client.LocalPeer()); local != peers.end()) {
        entries.push_back({ShownName(local->second), true});
    }
    for (const auto& [number, peer] : peers) {
        if (number != client.LocalPeer()) {
            entries.push_back({ShownName(peer), false});
        }
    }
    return entries;
}

std::string RoomRosterHandler::RosterText(const std::vector<Entry>& entries, bool offline) {
    std::string text = TITLE;
    for (const Entry& entry : entries) {
        text.append("\n").append(entry.Name);
        if (entry.IsLocal) {
            text.append(" (you)");
        } else if (offline) {
            text.append(OfflineBanner::OFFLINE_NAME_SUFFIX);
        }
    }
    return text;
}

void RoomRosterHandler::OnUpdate() {
    if (!_rosterText) {
        return;
    }
    const net::RoomService& service = GetDevice().Service<net::RoomService>();
    if (!service.IsConfigured()) {
        _rosterText->Text = TITLE;
        return;
    }
    const net::RoomClient& client = service.Client();
    // Offline, the client has forgotten the room's peers: the roster keeps
    // the last ones it listed, the others marked offline as their avatars are.
    if (client.IsInRoom()) {
        _lastEntries = Entries(client);
        _wasInRoom = true;
    }
    // (While leaving, the list stays as it was until the lobby loads.)
    _rosterText->Text =
        RosterText(_lastEntries, _wasInRoom && client.State() == net::ClientState::Disconnected);
}

}  // namespace vellumbra
