#pragma once

#include <atomic>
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

#include "transport/enet/connect_cookie.hpp"
#include "transport/enet/enet_common.hpp"

namespace vellumbra::net {

// What one host shard hands to the room logic: connections opened and
// closed, requests already decoded, and peers it gave up on. Bytes of
// requests that failed to decode ride along so that the core can name the
// fault; they are rare, so decoding them twice costs nothing.
struct InboundItem {
    enum class Kind : std::uint8_t { Open, Request, Malformed, BrokenFrame, Close, Drop, Stalled };
    Kind What = Kind::Request;
    ConnectionId Id = 0;
    std::optional<ClientMessage> Request;
    // For Malformed: the range of InboundBatch::Bytes holding the message;
    // for BrokenFrame, the range holding the fault as text.
    // For Request: Size is the message's encoded size. For Drop: Size is the
    // backlog in bytes and At the number of whole limits it has passed. For
    // Stalled: Size is what the peer has waiting for the room thread.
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
    // What the batch's requests cost the hand-over queue, in all and by
    // connection, given back to the budget and the peers once applied.
    std::size_t Cost = 0;
    std::size_t Entries = 0;
    std::vector<std::pair<ConnectionId, std::size_t>> Charges;

    bool IsEmpty() const { return Items.empty() && Lines.empty(); }
    void Charge(ConnectionId id, std::size_t cost) {
        Cost += cost;
        ++Entries;
        if (!Charges.empty() && Charges.back().first == id) {
            Charges.back().second += cost;
        } else {
            Charges.emplace_back(id, cost);
        }
    }
    void Clear() {
        Items.clear();
        Bytes.clear();
        Lines.clear();
        Messages = 0;
        Cost = 0;
        Entries = 0;
        Charges.clear();
    }
};

// The queue from the I/O threads to the room thread, bounded over the whole
// server in bytes (an upper estimate of what decoded requests hold) and in
// entries, with a share for each peer. A peer over its share, or any peer
// while the whole queue is over, is read no further until the room thread
// catches up: its datagrams wait in ENet, which stops acknowledging them
// once they pass its waiting-data limit, so the sender's own window fills.
struct HandOverBudget {
    std::size_t MaxBytes = 64 * 1024 * 1024;
    std::size_t MaxEntries = 1 << 16;
    std::size_t PeerShare = 4 * 1024 * 1024;
    // A peer over its own share this long is cut (RateLimitExceeded).
    std::uint32_t StallCutMs = 5000;
    std::atomic<std::size_t> Bytes{0};
    std::atomic<std::size_t> Entries{0};

    bool IsOver() const {
        return Bytes.load(std::memory_order_relaxed) > MaxBytes ||
               Entries.load(std::memory_order_relaxed) > MaxEntries;
    }
    // What one decoded request may hold at most: its item, its strings and
    // bytes, and a value for each byte up to the value limit.
    static std::size_t CostOf(std::size_t encodedBytes);
};

// The peer slots of one server over every shard: the total and the share of
// one IP address, counting half-open peers (connect accepted, handshake not
// finished) with connected ones. ENet counts only within one host, and only
// its own slots, of which the hosts together have more than the server's
// limit.
class ConnectionSlots {
public:
    enum class Refusal : std::uint8_t { None, ServerFull, AddressFull };

    ConnectionSlots(std::size_t total, std::size_t perAddress)
        : _total(total), _perAddress(perAddress) {}
    // Takes a slot for the address, or says why not.
    Refusal Take(enet_uint32 host);
    void Give(enet_uint32 host);
    std::size_t InUse() const;
    // The slots one address holds.
    std::size_t InUseBy(enet_uint32 host) const;

private:
    std::size_t _total;
    std::size_t _perAddress;
    mutable std::mutex _mutex;
    std::size_t _inUse = 0;
    std::unordered_map<enet_uint32, std::size_t> _counts;
};

// A half-open peer that has not finished ENet's handshake by then loses its
// slot without an answer: an address that never acknowledges holds a slot no
// longer.
inline constexpr enet_uint32 HANDSHAKE_TIMEOUT_MS = 2000;
// The server's answer to a connect is sent again this often until it is
// acknowledged: eight tries within the timeout, so that at 20 % loss each
// way a handshake fails once in several thousand rather than once in twenty.
inline constexpr enet_uint32 HANDSHAKE_RETRY_MS = 250;
// Tries of that answer before the timeout may end a handshake: a server
// thread that did not run for two seconds (a machine under heavy load) has
// not yet given the client its chance, and its acknowledgement may be
// waiting in the socket.
inline constexpr enet_uint16 HANDSHAKE_MIN_TRIES = 4;

// One ENet host of the room server and the peers it accepted. It turns ENet
// events into inbound items and bundles outgoing messages per peer and
// channel. Not thread-safe: one thread drives one shard; shards of one server
// share the UDP port, the kernel spreading clients over them by address.
class EnetHostShard {
public:
    // Ids this shard gives out are first + k * stride, so the owner of an id
    // is (id - 1) % stride when first counts from 1. With reusePort the
    // socket joins the port's group of shards. hostSlots caps this host's
    // peers at once; every connect also takes one of the shared slots, which
    // must outlive the shard.
    static engine::Result<std::unique_ptr<EnetHostShard>> Create(
        const ENetAddress& address, bool reusePort, std::size_t hostSlots,
        const EnetSettings& settings, ConnectionId first, ConnectionId stride,
        ConnectionSlots& slots);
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
    // Connects admitted and not yet gone, half-open ones included.
    std::size_t Admitted() const { return _admitted.size(); }

    std::uint64_t MessagesOut() const { return _messagesOut; }
    std::uint64_t PacketsOut() const { return _packetsOut; }

    // From now on requests count towards budget, which must outlive the
    // shard; without one (the room logic on this thread) nothing waits.
    void ShareHandOver(HandOverBudget& budget) { _handOver = &budget; }
    // The room thread has applied bytes of the connection's requests.
    void Credit(ConnectionId id, std::size_t bytes);
    // Whether some peer is read no further; its thread must then be woken
    // when credits come.
    bool HasPaused() const { return !_paused.empty(); }

private:
    struct Backlog;
    struct PeerRecord;
    // One admitted connect: ENet's peer for it has this address and id.
    struct SlotKey {
        enet_uint32 Host = 0;
        enet_uint16 Port = 0;
        enet_uint32 ConnectId = 0;
        bool operator==(const SlotKey&) const = default;
    };
    struct SlotKeyHash {
        std::size_t operator()(const SlotKey& key) const {
            return std::hash<std::uint64_t>()((std::uint64_t{key.Host} << 16 | key.Port) ^
                                              (std::uint64_t{key.ConnectId} << 32));
        }
    };
    struct Admission {
        enet_uint32 SinceMs = 0;
        std::uint32_t Walk = 0;
    };
    // A peer in ENet's handshake, served every pass until it connects, goes
    // or runs out of time.
    struct HalfOpen {
        ENetPeer* Peer = nullptr;
        SlotKey Key;
        enet_uint32 SinceMs = 0;
    };
    EnetHostShard() = default;
    static int ENET_CALLBACK OnDatagram(ENetHost* host, ENetEvent* event);
    bool Admit(const ENetAddress& from, const ConnectCommand& connect);
    void ReleaseSlot(const SlotKey& key);
    // Finds the peers ENet made for this pass's admissions, retries their
    // handshakes sooner, and resets those past the handshake timeout.
    void ServeHandshakes(enet_uint32 now);
    // Every keep-alive interval: pings, half-open peers past their handshake
    // time reset, and admissions whose peer ENet never made or has let go
    // released.
    void WalkSlots(enet_uint32 now);
    void OnEvent(ENetEvent& event, InboundBatch& into);
    // Counts what one packet of the connection handed over.
    void Charge(ConnectionId id, std::size_t entries, std::size_t cost);
    void Pause(PeerRecord& record);
    void Resume(PeerRecord& record);
    // Resumes the paused peers that are back under (or closing, whose
    // goodbye ENet must still raise) and reports those over too long.
    void CheckPaused(enet_uint32 now, InboundBatch& into);
    void SendBundle(PeerRecord& record, Channel lane);
    void Forget(ENetPeer* peer);
    void FitPeerWindow();

    ENetHost* _host = nullptr;
    // Peer slots allocated; ENet walks only the first _host->peerCount.
    std::size_t _peerSlots = 0;
    EnetSettings _settings;
    ConnectionSlots* _slots = nullptr;
    std::unordered_map<SlotKey, Admission, SlotKeyHash> _admitted;
    std::uint32_t _walk = 0;
    // Admissions of the service call under way, with the slot ENet will give
    // each (the first free one, as it looks for it).
    std::vector<HalfOpen> _admittedNow;
    std::vector<HalfOpen> _halfOpen;
    // Refused connects since the last line about them, which goes out at
    // most once a second: a flood of them must not flood the log.
    std::size_t _refusedConnects = 0;
    ConnectionSlots::Refusal _lastRefusal = ConnectionSlots::Refusal::None;
    enet_uint32 _refusedLineMs = 0;
    HandOverBudget* _handOver = nullptr;
    std::vector<PeerRecord*> _paused;
    ConnectionId _nextId = 1;
    ConnectionId _stride = 1;
    std::unordered_map<ConnectionId, std::unique_ptr<PeerRecord>> _peers;
    std::vector<PeerRecord*> _pending;
    std::uint64_t _messagesOut = 0;
    std::uint64_t _packetsOut = 0;
    enet_uint32 _lastKeepAliveMs = 0;
};

}  // namespace vellumbra::net
