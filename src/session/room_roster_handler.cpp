#include "session/room_roster_handler.hpp"

#include "players/player_handler.hpp"

namespace vellumbra {

namespace {

std::string ShownName(const net::PeerInfo& peer) {
    std::string_view name = NicknameDisplayName(peer.Nickname);
    // A peer that has not named itself yet still takes a line.
    return name.empty() ? std::string("(joining)") : std::string(name);
}

}  // namespace

std::string RoomRosterHandler::RosterText(const net::RoomClient& client) {
    std::string text = TITLE;
    const auto& peers = client.Peers();
    if (auto local = peers.find(client.LocalPeer()); local != peers.end()) {
        text.append("\n").append(ShownName(local->second)).append(" (you)");
    }
    for (const auto& [number, peer] : peers) {
        if (number != client.LocalPeer()) {
            text.append("\n").append(ShownName(peer));
        }
    }
    return text;
}

void RoomRosterHandler::OnUpdate() {
    if (!_rosterText) {
        return;
    }
    const net::RoomService& service = GetDevice().Service<net::RoomService>();
    _rosterText->Text = service.IsConfigured() ? RosterText(service.Client()) : std::string(TITLE);
}

}  // namespace vellumbra
