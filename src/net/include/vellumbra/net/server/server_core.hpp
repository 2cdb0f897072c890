#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>
#include <vellumbra/net/log.hpp>
#include <vellumbra/net/protocol.hpp>

namespace vellumbra::net {

// A transport's name for one connection; never reused while the core knows it.
using ConnectionId = std::uint32_t;

// Caps and identity of one server. Every cap is a setting so that tests and
// the load tool can raise or lower it; the defaults sit well above what
// legitimate peers do (a buffered call per keystroke, a drawing call per
// frame at 120 frames a second, ten stream writes a second per object).
struct ServerSettings {
    // Clients must present this identity; GameVersion, when not empty, is the
    // only version accepted.
    std::string AppIdentity = "vellumbra";
    std::string GameVersion;

    std::size_t MaxConnections = 4096;
    std::size_t MaxRooms = 1024;
    // Bounds every room, also those created with PeerLimit 0.
    std::uint32_t MaxPeersPerRoom = 64;
    std::size_t MaxObjectsPerPeer = 1000;
    std::size_t MaxPropertiesPerRoom = 256;
    // Buffered calls, cached creations and room properties of one room.
    std::size_t MaxCacheBytesPerRoom = 16 * 1024 * 1024;

    // Token bucket per connection: the sustained rate and the burst.
    double MessagesPerSecond = 1000.0;
    double MessageBurst = 2000.0;
    // Voice frame bytes a connection may send a second, and at once; frames
    // over it are dropped (20 ms of 24 kbit/s Opus is about 70 bytes).
    double VoiceBytesPerSecond = 8000.0;
    double VoiceByteBurst = 8000.0;
    // Malformed messages a connection may send before it is disconnected.
    std::uint32_t MaxMalformedMessages = 8;

    // Room lists go out at most this often, and only when they changed.
    std::int64_t RoomListIntervalMs = 1000;
    // The server time at clock 0; tests set it near the wrap.
    std::int32_t ServerTimeStart = 0;
};

// One encoded message, shared by every connection it goes to.
struct OutboundMessage {
    ServerMessage Message;
    std::vector<std::uint8_t> Bytes;
};

struct Outgoing {
    ConnectionId To = 0;
    Channel Lane = Channel::Reliable;
    std::shared_ptr<const OutboundMessage> Message;
    // The transport ends the connection once this message is sent; the core
    // has already forgotten the connection.
    bool CloseAfter = false;
};

// The authoritative room logic, with no sockets and no clock of its own:
// connections, requests and time go in, messages to connections come out.
// Times are milliseconds on the caller's clock and must not go backwards.
// Not thread-safe: one thread drives one core.
class ServerCore {
public:
    explicit ServerCore(ServerSettings settings, LogSink log = {});
    ~ServerCore();
    ServerCore(const ServerCore&) = delete;
    ServerCore& operator=(const ServerCore&) = delete;

    // A transport accepted a connection. It may be refused at once (server
    // full); the refusal comes out of TakeOutgoing.
    void Open(ConnectionId id, std::int64_t nowMs);
    // Bytes received from a connection; malformed ones are dropped with a
    // warning and counted.
    void Receive(ConnectionId id, std::span<const std::uint8_t> bytes, std::int64_t nowMs);
    // A decoded request, for callers that decoded themselves.
    void Handle(ConnectionId id, const ClientMessage& message, std::int64_t nowMs);
    // The connection ended on the transport's side (disconnect, timeout).
    // A peer in a room stays inactive for the room's peer lifetime.
    void Close(ConnectionId id, std::int64_t nowMs);
    // The transport gives up on a connection (a backlog it cannot send, a
    // broken stream): the peer is told the cause, then forgotten as by Close.
    void Drop(ConnectionId id, DisconnectCause cause, std::string detail, std::int64_t nowMs);
    // Runs what is due: peer and room lifetimes, the lobby's room list.
    void Update(std::int64_t nowMs);

    // Everything queued since the last call, in the order produced. Messages
    // to one connection keep their order.
    std::vector<Outgoing> TakeOutgoing();

    // The common clock every peer sees: a signed 32-bit millisecond count
    // that wraps from the largest value to the most negative.
    std::int32_t ServerTime(std::int64_t nowMs) const;

    std::size_t ConnectionCount() const;
    std::size_t RoomCount() const;
    // Bytes held in a room's cache (buffered calls, creations, properties);
    // 0 for a room that does not exist.
    std::size_t CacheBytes(const std::string& roomName) const;

private:
    struct State;
    std::unique_ptr<State> _state;
};

}  // namespace vellumbra::net
