#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>
#include <vellumbra/engine/result.hpp>
#include <vellumbra/net/server/server_core.hpp>
#include <vellumbra/net/transport/enet_transport.hpp>

#include "transport/enet/enet_common.hpp"

namespace vellumbra::net {

// What one host shard hands to the room logic: connections opened and
// closed, requests already decoded, and peers it gave up on. Bytes of
// requests that failed to decode ride along so that the core can name the
// fault; they are rare, so decoding them twice costs nothing.
struct InboundItem {
    enum class Kind : std::uint8_t { Open, Request, Malformed, BrokenFrame, Close, Drop };
    Kind What = Kind::Request;
    ConnectionId Id = 0;
    std::optional<ClientMessage> Request;
    // For Malformed: the range of InboundBatch::Bytes holding the message;
    // for BrokenFrame, the range holding the fault as text.
    // For Request: Size is the message's encoded size. For Drop: Size is the
    // backlog in bytes and At the number of whole limits it has passed.
    std::size_t At = 0;
    std::size_t Size = 0;
};

// Log lines travel with the batch, so that the server's log sink is only
// ever called from the thread that runs the room logic.
struct InboundBatch {
    std::vector<InboundItem> Items;
    std::vector<std::uint8_t> Bytes;
    std::vector<std::pair<LogLevel, std::string>> Lines;
    std::uint64_t Messages = 0;

    bool IsEmpty() const { return Items.empty() && Lines.empty(); }
    void Clear() {
        Items.clear();
        Bytes.clear();
        Lines.clear();
        Messages = 0;
    }
};

// Connections per IP address over every shard of one server; ENet counts
// only within one host.
class AddressLimit {
public:
    explicit AddressLimit(std::size_t limit) : _limit(limit) {}
    // False when the address already holds its limit.
    bool Add(enet_uint32 host);
    void Remove(enet_uint32 host);

private:
    std::size_t _limit;
    std::mutex _mutex;
    std::unordered_map<enet_uint32, std::size_t> _counts;
};

// One ENet host of the room server and the peers it accepted. It turns ENet
// events into inbound items and bundles outgoing messages per peer and
// channel. Not thread-safe: one thread drives one shard; shards of one server
// share the UDP port, the kernel spreading clients over them by address.
class EnetHostShard {
public:
    // Ids this shard gives out are first + k * stride, so the owner of an id
    // is (id - 1) % stride when first counts from 1. With reusePort the
    // socket joins the port's group of shards. slots caps the peers at once.
    static engine::Result<std::unique_ptr<EnetHostShard>> Create(
        const ENetAddress& address, bool reusePort, std::size_t slots, const EnetSettings& settings,
        ConnectionId first, ConnectionId stride, AddressLimit* shared);
    ~EnetHostShard();
    EnetHostShard(const EnetHostShard&) = delete;
    EnetHostShard& operator=(const EnetHostShard&) = delete;

    ENetSocket Socket() const;
    std::uint16_t Port() const;

    // Sends what ENet has queued, waits up to waitMs for traffic, then takes
    // what one read brought (up to 256 datagrams) into the batch.
    void Receive(std::uint32_t waitMs, InboundBatch& into);
    // Adds messages to their peers' bundles; messages to unknown or closing
    // peers are dropped. A bundle that a message would take past one
    // datagram is handed to ENet at once and a new one begun.
    void Queue(std::span<const Outgoing> messages);
    // Hands the peers' bundles to ENet: the reliable ones (with
    // SendReliableAtOnce) every time, the others only when streamsDue, so
    // that they gather over the send interval; a peer's goodbye takes all of
    // its bundles along. Peers over their backlog are reported as Drop items.
    // ENet sends them with the next Receive or Flush.
    void SendQueued(InboundBatch& drops, bool streamsDue = true);
    // Whether bundles wait for the next SendQueued with streamsDue.
    bool HasHeld() const { return !_pending.empty(); }
    void Flush();

    // Appends the address and round-trip time of every peer.
    void CollectLinks(std::vector<PeerLink>& into) const;
    // Milliseconds, at most cap, until ENet's own timers need a service call:
    // an acknowledgement to send, a reliable command to retransmit, a ping
    // due, a handshake or goodbye under way. Incoming datagrams are not
    // counted; the caller also waits on the socket.
    std::uint32_t TimerWaitMs(std::uint32_t cap) const;
    // Datagrams sent and received so far: a pass that changed neither moved
    // no traffic.
    std::uint64_t Datagrams() const;

    std::uint64_t MessagesOut() const { return _messagesOut; }
    std::uint64_t PacketsOut() const { return _packetsOut; }

private:
    struct Backlog;
    struct PeerRecord;
    EnetHostShard() = default;
    void OnEvent(ENetEvent& event, InboundBatch& into);
    void SendBundle(PeerRecord& record, Channel lane);
    void Forget(ENetPeer* peer);
    void FitPeerWindow();

    ENetHost* _host = nullptr;
    // Peer slots allocated; ENet walks only the first _host->peerCount.
    std::size_t _slots = 0;
    EnetSettings _settings;
    AddressLimit* _addresses = nullptr;
    ConnectionId _nextId = 1;
    ConnectionId _stride = 1;
    std::unordered_map<ConnectionId, std::unique_ptr<PeerRecord>> _peers;
    std::vector<PeerRecord*> _pending;
    std::uint64_t _messagesOut = 0;
    std::uint64_t _packetsOut = 0;
    enet_uint32 _lastKeepAliveMs = 0;
};

}  // namespace vellumbra::net
