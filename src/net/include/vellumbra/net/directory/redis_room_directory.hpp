#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vellumbra/engine/result.hpp>
#include <vellumbra/net/directory/room_directory.hpp>

namespace vellumbra::net {

// Where the Redis server of a cluster listens: redis://HOST:PORT[/DB].
struct RedisAddress {
    std::string Host;
    std::uint16_t Port = 6379;
    std::uint32_t Database = 0;
};

// Reads "redis://HOST:PORT[/DB]"; the error names what is wrong. A password
// in the text is refused: it belongs in a file or the environment, where the
// process list and the shell history do not show it.
engine::Result<RedisAddress> ParseRedisUrl(const std::string& url);

struct RedisDirectorySettings {
    RedisAddress Address;
    // Sent with AUTH when not empty; never logged.
    std::string Password;
    // Each connect and each command waits at most this long, so that a Redis
    // that hangs stalls the room thread for no more than that.
    std::uint32_t TimeoutMs = 250;
    // After a failure, calls fail at once for this long before the next
    // attempt to connect again, so that a Redis that is away costs the room
    // thread one timeout a second, not one per call.
    std::uint32_t RetryIntervalMs = 1000;
};

// The room directory on a Redis server (through libhiredis): records and
// listings are keys with a time-to-live, claims are SET NX with one,
// refreshed by a script that touches only the caller's own claims, and
// change notices go over a channel that a second connection subscribes to.
// Lifetimes run on the Redis server's clock; the nowMs arguments only time
// the retries. Creating it never fails: an unreachable Redis makes the calls
// fail until it answers.
std::unique_ptr<RoomDirectory> CreateRedisRoomDirectory(RedisDirectorySettings settings);

}  // namespace vellumbra::net
