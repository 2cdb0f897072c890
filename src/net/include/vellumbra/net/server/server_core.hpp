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
#include <vellumbra/net/server/room_placement.hpp>
#include <vellumbra/net/server/server_metrics.hpp>
#include <vellumbra/net/server/server_snapshot.hpp>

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
    // The share of that cache one peer's creations and buffered calls may
    // take, whatever objects the calls name: its largest profile picture
    // with as much again for its objects and replaceable calls, so that one
    // peer cannot refuse the others their pictures.
    std::size_t MaxCacheBytesPerPeer = 2 * MAX_MESSAGE_BYTES;

    // Token bucket per connection: the sustained rate and the burst. A
    // request over it is answered with Refusal(RateLimited), streams and
    // voice are dropped.
    double MessagesPerSecond = 1000.0;
    double MessageBurst = 2000.0;
    // Room and ownership requests (Hello, EnterLobby, CreateRoom, JoinRoom,
    // LeaveRoom, ClaimObject) skip that bucket, so that a busy peer can always
    // leave; they have this budget of their own, past which the peer is
    // disconnected (RateLimitExceeded). A user picks objects and changes rooms
    // a few times a second at most.
    double ControlRequestsPerSecond = 20.0;
    double ControlRequestBurst = 60.0;
    // Token bucket on the bytes a connection sends, over every message: a
    // profile picture now and then, voice and streams stay far below it. A
    // connection that runs it dry is disconnected (RateLimitExceeded).
    double BytesPerSecond = 256 * 1024;
    double ByteBurst = 2 * MAX_MESSAGE_BYTES;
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
    // Bytes the transport could not even cut into messages (a length past its
    // packet or the message cap), counted as a malformed message; `reason`
    // names the fault and its size for the log.
    void Malformed(ConnectionId id, const std::string& reason, std::int64_t nowMs);
    // A decoded request, for callers that decoded themselves; wireBytes is
    // its encoded size, which counts against the connection's byte rate.
    void Handle(ConnectionId id, const ClientMessage& message, std::size_t wireBytes,
                std::int64_t nowMs);
    // The connection ended on the transport's side (disconnect, timeout).
    // A peer in a room stays inactive for the room's peer lifetime.
    void Close(ConnectionId id, std::int64_t nowMs);
    // The transport gives up on a connection (a backlog it cannot send, a
    // broken stream): the peer is told the cause, then forgotten as by Close.
    void Drop(ConnectionId id, DisconnectCause cause, std::string detail, std::int64_t nowMs);
    // The transport's queue towards a connection holds backlogBytes, past its
    // limit. When one room-mate sent more than all the others together in
    // the last two seconds, and at least a quarter of that backlog, it is
    // the flooder and is disconnected (RateLimitExceeded) instead of its
    // victim. Otherwise, or when `again` (the queue went on growing after a
    // first report), the connection itself is dropped with BacklogExceeded
    // and `detail`.
    void ReportBacklog(ConnectionId id, std::size_t backlogBytes, bool again, std::string detail,
                       std::int64_t nowMs);
    // Runs what is due: peer and room lifetimes, the lobby's room list.
    void Update(std::int64_t nowMs);
    // The earliest time Update has anything to do (a lifetime ending, a room
    // list due), so that a transport may sleep until then when no traffic
    // comes; the largest value when nothing is pending. Requests may bring it
    // forward.
    std::int64_t NextDeadlineMs() const;

    // Everything queued since the last call, in the order produced. Messages
    // to one connection keep their order.
    std::vector<Outgoing> TakeOutgoing();
    // The same into a vector the caller keeps: what it held is dropped and
    // its storage goes back to the core, so a busy server allocates nothing
    // here pass after pass.
    void TakeOutgoing(std::vector<Outgoing>& into);

    // The common clock every peer sees: a signed 32-bit millisecond count
    // that wraps from the largest value to the most negative.
    std::int32_t ServerTime(std::int64_t nowMs) const;

    std::size_t ConnectionCount() const;
    std::size_t RoomCount() const;
    // Bytes held in a room's cache (buffered calls, creations, properties);
    // 0 for a room that does not exist.
    std::size_t CacheBytes(const std::string& roomName) const;

    // Operator controls, called on the thread that drives the core.
    // Counts go to metrics from now on (nullptr: none); it must outlive the core.
    void SetMetrics(ServerMetrics* metrics);
    // A copy of the rooms, peers and totals for other threads.
    ServerSnapshot Snapshot(std::int64_t nowMs) const;
    // Disconnects a connection, telling it the operator kicked it; false
    // when no such connection is open.
    bool Kick(ConnectionId id, std::int64_t nowMs);
    // Removes a room at once; its active peers are told they left and may
    // enter the lobby again. False when no such room exists.
    bool CloseRoom(const std::string& roomName, std::int64_t nowMs);
    // Shares this server's rooms with others through placement from now on
    // (nullptr: serves every room itself, the default); it must outlive the
    // core.
    void SetRoomPlacement(RoomPlacement* placement);
    // Every room of this server, listed or not, ordered by name.
    std::vector<RoomListing> RoomListings() const;
    // The rooms other servers list, which the lobby's list shows beside this
    // server's own (a name both hold shows once, as this server's); the
    // lobby hears of a change at its next room list.
    void SetRemoteRooms(std::vector<RoomListing> rooms, std::int64_t nowMs);

    // From now on connects, creates and joins are refused; every open
    // connection is told the server is shutting down and ended.
    void Drain(std::int64_t nowMs);

private:
    struct State;
    std::unique_ptr<State> _state;
};

}  // namespace vellumbra::net
