#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "server/admin/admin_board.hpp"

namespace vellumbra::admin {

// {"rooms": [{"name", "peer_count", "master", "objects", "cache_bytes",
// "age_seconds"}, ...], "lobby_members", "connections", "snapshot_age_ms"}
nlohmann::json RoomsJson(const AdminView& view);
// One room's fields as above plus "peers": [{"id", "number", "nickname",
// "address", "rtt_ms", "inactive"}]; empty when the view holds no such room.
std::optional<nlohmann::json> RoomJson(const AdminView& view, const std::string& name);

}  // namespace vellumbra::admin
