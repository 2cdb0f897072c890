/*
 * Builds the JSON for the room list and for a single room out of a published view, not from the
 * live server. RoomSummary makes the fields common to both, so a room looks alike in either;
 * RoomJson then adds its peers, matched by connection id to the view's links for address and
 * round-trip time.
 */
#include "server/admin/rooms_json.hpp"

#include <algorithm>
#include <unordered_map>

namespace vellumbra::admin {

namespace {

std::int64_t SnapshotAgeMs(const AdminView& view) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 view.PublishedAt)
        .count();
}

nlohmann::json RoomSummary(const AdminView& view, const net::RoomSnapshot& room) {
    std::size_t active = static_cast<std::size_t>(std::count_if(
        room.Peers.begin(), room.Peers.end(), [](const auto& p) { return !p.Inactive; }));
    // Adds the time since publication, so ages keep growing between snapshots. Created at 4000,
    // taken at 9000 and published 500 ms ago gives 5500 ms, or 5.5 seconds.
    double ageMs =
        static_cast<double>(view.Server.TakenAtMs - room.CreatedAtMs + SnapshotAgeMs(view));
    return {{"name", room.Name},
            {"peer_count", active},
            {"master", room.Master},
            {"objects", room.Objects},
            {"cache_bytes", room.CacheBytes},
            {"age_seconds", std::max(0.0, ageMs / 1000.0)}};
}

}  // namespace

nlohmann::json RoomsJson(const AdminView& view) {
    nlohmann::json rooms = nlohmann::json::array();
    for (const net::RoomSnapshot& room : view.Server.Rooms) {
        rooms.push_back(RoomSummary(view, room));
    }
    return {{"rooms", std::move(rooms)},
            {"connections", view.Server.Connections},
            {"lobby_members", view.Server.LobbyMembers},
            {"snapshot_age_ms", SnapshotAgeMs(view)}};
}

std::optional<nlohmann::json> RoomJson(const AdminView& view, const std::string& name) {
    auto room = std::find_if(view.Server.Rooms.begin(), view.Server.Rooms.end(),
                             [&](const net::RoomSnapshot& r) { return r.Name == name; });
    if (room == view.Server.Rooms.end()) {
        return std::nullopt;
    }
    // An index by connection id, so the links are not searched again for each peer. It points into
    // view.Links and must not outlive the view.
    std::unordered_map<std::uint32_t, const net::PeerLink*> links;
    for (const net::PeerLink& link : view.Links) {
        links[link.Id] = &link;
    }
    nlohmann::json out = RoomSummary(view, *room);
    nlohmann::json peers = nlohmann::json::array();
    for (const net::PeerSnapshot& peer : room->Peers) {
        auto link = links.find(peer.Connection);
        // Connection 0 counts as having no link. Such peers, and those whose link is not in the
        // view, get an empty address and a null rtt_ms.
        bool known = peer.Connection != 0 && link != links.end();
        peers.push_back({{"id", peer.Connection},
                         {"number", peer.Number},
                         {"nickname", peer.Nickname},
                         {"address", known ? link->second->Address : ""},
                         {"rtt_ms", known ? nlohmann::json(link->second->RoundTripMs) : nullptr},
                         {"inactive", peer.Inactive}});
    }
    out["peers"] = std::move(peers);
    return out;
}

}  // namespace vellumbra::admin
