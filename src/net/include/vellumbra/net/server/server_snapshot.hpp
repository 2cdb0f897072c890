#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vellumbra::net {

// A copy of the server's state at one moment, made on the room thread for
// readers on other threads; it shares nothing with the live state.
struct PeerSnapshot {
    // The connection's id (0 while the peer is inactive).
    std::uint32_t Connection = 0;
    std::int32_t Number = 0;
    std::string Nickname;
    bool Inactive = false;
};

struct RoomSnapshot {
    std::string Name;
    std::int32_t Master = 0;
    std::size_t Objects = 0;
    std::size_t CacheBytes = 0;
    // On the core's clock, as every time here.
    std::int64_t CreatedAtMs = 0;
    std::vector<PeerSnapshot> Peers;
};

struct ServerSnapshot {
    std::int64_t TakenAtMs = 0;
    std::size_t Connections = 0;
    std::size_t PeersInRooms = 0;
    std::size_t LobbyMembers = 0;
    bool IsDraining = false;
    // In name order.
    std::vector<RoomSnapshot> Rooms;
};

}  // namespace vellumbra::net
