#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <vellumbra/engine/result.hpp>
#include <vellumbra/net/protocol.hpp>

namespace vellumbra::net {

// One server as the directory lists it. Its public address ("host:port",
// where clients reach it) is also its name in the directory.
struct ServerRecord {
    std::string Address;
    std::uint32_t PeerCount = 0;
    std::uint32_t Capacity = 0;

    std::uint32_t FreeCapacity() const { return Capacity > PeerCount ? Capacity - PeerCount : 0; }
    friend bool operator==(const ServerRecord&, const ServerRecord&) = default;
};

// Listed rooms of every live server, by server address.
using ClusterListings = std::map<std::string, std::vector<RoomListing>>;

// The state several room servers share: which servers are alive, which
// server holds each room name, and what each server lists. Every entry has a
// lifetime its writer refreshes, so a server that stops refreshing drops out
// on its own. Each server holds its own handle; a handle is used from one
// thread. Times are milliseconds on the caller's clock; the Redis directory
// keeps lifetimes on the Redis server's clock instead. Every call may fail
// when the directory cannot be reached; the error says so and nothing is
// changed by the caller's side.
class RoomDirectory {
public:
    virtual ~RoomDirectory() = default;

    // Writes or refreshes the server's record, alive for lifetimeMs.
    virtual engine::Status Register(const ServerRecord& server, std::int64_t lifetimeMs,
                                    std::int64_t nowMs) = 0;
    // Removes the server's record and its listings at once (a clean stop).
    virtual engine::Status Unregister(const std::string& address, std::int64_t nowMs) = 0;
    // The live servers, ordered by address.
    virtual engine::Result<std::vector<ServerRecord>> Servers(std::int64_t nowMs) = 0;

    // Claims the room name for owner, alive for lifetimeMs, unless another
    // owner holds it; a claim the owner already holds is refreshed. Returns
    // the holder after the call: owner when the claim is owner's.
    virtual engine::Result<std::string> ClaimRoom(const std::string& room, const std::string& owner,
                                                  std::int64_t lifetimeMs, std::int64_t nowMs) = 0;
    // Refreshes owner's claims on rooms, claiming again those whose claim
    // lapsed (the directory was away). Returns the rooms another owner holds
    // by now.
    virtual engine::Result<std::vector<std::string>> RefreshClaims(
        const std::string& owner, const std::vector<std::string>& rooms, std::int64_t lifetimeMs,
        std::int64_t nowMs) = 0;
    // Releases the claim if owner holds it; another owner's claim stays.
    virtual engine::Status ReleaseRoom(const std::string& room, const std::string& owner,
                                       std::int64_t nowMs) = 0;
    // The owner of a room name; nullopt when nobody holds it.
    virtual engine::Result<std::optional<std::string>> OwnerOf(const std::string& room,
                                                               std::int64_t nowMs) = 0;

    // Stores what the server lists (at most MAX_LISTED_ROOMS rooms), alive
    // for lifetimeMs, and, when `changed`, tells every other handle so.
    virtual engine::Status PublishListings(const std::string& address,
                                           const std::vector<RoomListing>& rooms, bool changed,
                                           std::int64_t lifetimeMs, std::int64_t nowMs) = 0;
    // What every live server lists.
    virtual engine::Result<ClusterListings> Listings(std::int64_t nowMs) = 0;
    // True when another handle published a change since the last call.
    // Never waits.
    virtual engine::Result<bool> TakeChangeNotice(std::int64_t nowMs) = 0;
};

// Everything a set of in-memory directories share: one per test, standing
// in for the Redis server. It can be switched off to play a Redis that went
// away.
class MemoryDirectoryStore {
public:
    void SetReachable(bool reachable) { _reachable = reachable; }
    bool IsReachable() const { return _reachable; }

private:
    friend class MemoryRoomDirectory;
    struct Entry {
        std::string Text;
        std::int64_t ExpiresAtMs = 0;
    };
    struct Listing {
        std::vector<RoomListing> Rooms;
        std::int64_t ExpiresAtMs = 0;
    };
    void Expire(std::int64_t nowMs);

    bool _reachable = true;
    std::map<std::string, ServerRecord> _servers;
    std::map<std::string, std::int64_t> _serverExpiry;
    std::map<std::string, Entry> _claims;
    std::map<std::string, Listing> _listings;
    // Per handle: another handle published a change it has not taken yet.
    std::map<const void*, bool> _pending;
    void Notify(const void* publisher);
};

// A directory in memory, for tests and in-process clusters: lifetimes run on
// the callers' clocks, which must agree.
class MemoryRoomDirectory : public RoomDirectory {
public:
    explicit MemoryRoomDirectory(std::shared_ptr<MemoryDirectoryStore> store);
    ~MemoryRoomDirectory() override;

    engine::Status Register(const ServerRecord& server, std::int64_t lifetimeMs,
                            std::int64_t nowMs) override;
    engine::Status Unregister(const std::string& address, std::int64_t nowMs) override;
    engine::Result<std::vector<ServerRecord>> Servers(std::int64_t nowMs) override;
    engine::Result<std::string> ClaimRoom(const std::string& room, const std::string& owner,
                                          std::int64_t lifetimeMs, std::int64_t nowMs) override;
    engine::Result<std::vector<std::string>> RefreshClaims(const std::string& owner,
                                                           const std::vector<std::string>& rooms,
                                                           std::int64_t lifetimeMs,
                                                           std::int64_t nowMs) override;
    engine::Status ReleaseRoom(const std::string& room, const std::string& owner,
                               std::int64_t nowMs) override;
    engine::Result<std::optional<std::string>> OwnerOf(const std::string& room,
                                                       std::int64_t nowMs) override;
    engine::Status PublishListings(const std::string& address,
                                   const std::vector<RoomListing>& rooms, bool changed,
                                   std::int64_t lifetimeMs, std::int64_t nowMs) override;
    engine::Result<ClusterListings> Listings(std::int64_t nowMs) override;
    engine::Result<bool> TakeChangeNotice(std::int64_t nowMs) override;

private:
    // Checks reachability and drops what expired by nowMs.
    engine::Status Reach(std::int64_t nowMs);

    std::shared_ptr<MemoryDirectoryStore> _store;
};

}  // namespace vellumbra::net
