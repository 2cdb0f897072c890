#include "transport/enet/enet_host_shard.hpp"

#include <enet/time.h>
#include <fmt/format.h>
#include <sys/socket.h>

#include <algorithm>

#include "transport/enet/connect_cookie.hpp"
#include "transport/enet/packet_bundle.hpp"

namespace vellumbra::net {

ConnectionSlots::Refusal ConnectionSlots::Take(enet_uint32 host) {
    std::lock_guard<std::mutex> lock(_mutex);
    if (_inUse >= _total) {
        return Refusal::ServerFull;
    }
    auto it = _counts.find(host);
    if (it == _counts.end()) {
        if (_perAddress == 0) {
            return Refusal::AddressFull;
        }
        it = _counts.emplace(host, 0).first;
    } else if (it->second >= _perAddress) {
        return Refusal::AddressFull;
    }
    ++it->second;
    ++_inUse;
    return Refusal::None;
}

void ConnectionSlots::Give(enet_uint32 host) {
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _counts.find(host);
    if (it == _counts.end()) {
        return;
    }
    --_inUse;
    if (--it->second == 0) {
        _counts.erase(it);
    }
}

std::size_t ConnectionSlots::InUse() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _inUse;
}

std::size_t ConnectionSlots::InUseBy(enet_uint32 host) const {
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _counts.find(host);
    return it == _counts.end() ? 0 : it->second;
}

// Bytes handed to ENet for one peer and not yet released by it. Shared by
// the peer and its packets in flight, which may be freed after the peer is
// gone; the last one deletes it.
struct EnetHostShard::Backlog {
    std::size_t Bytes = 0;
    std::size_t References = 1;
};

struct EnetHostShard::PeerRecord {
    ConnectionId Id = 0;
    ENetPeer* Peer = nullptr;
    SlotKey Slot;
    Backlog* Queue = nullptr;
    bool Closing = false;
    // What this pass has for the peer, one bundle per channel; kept between
    // passes so their storage is reused.
    std::vector<std::uint8_t> Bundles[CHANNEL_COUNT];
    bool Pending = false;
    bool CloseAfter = false;
    // Whole backlog limits passed when last reported; 0 once back under.
    std::size_t ReportedLimits = 0;
    // Cost of its requests handed to the room thread and not yet applied.
    std::size_t HandedOver = 0;
    bool Paused = false;
    bool StallReported = false;
    enet_uint32 PausedAtMs = 0;
};

std::size_t HandOverBudget::CostOf(std::size_t encodedBytes) {
    return sizeof(InboundItem) + encodedBytes +
           std::min(encodedBytes, MAX_MESSAGE_VALUES) * sizeof(Value);
}

namespace {

template <class Backlog>
void Release(Backlog* backlog) {
    if (--backlog->References == 0) {
        delete backlog;
    }
}

template <class Backlog>
void ENET_CALLBACK OnPacketFreed(ENetPacket* packet) {
    auto* backlog = static_cast<Backlog*>(packet->userData);
    if (backlog) {
        backlog->Bytes -= packet->dataLength;
        Release(backlog);
    }
}

// Whether a half-open peer has had its handshake time and its tries.
bool IsHandshakeOver(const ENetPeer* peer, enet_uint32 sinceMs, enet_uint32 now) {
    if (ENET_TIME_DIFFERENCE(now, sinceMs) < HANDSHAKE_TIMEOUT_MS) {
        return false;
    }
    // The server's answer is in flight, or queued again after a loss.
    const ENetList* lists[] = {&peer->sentReliableCommands, &peer->outgoingCommands};
    for (const ENetList* list : lists) {
        if (!enet_list_empty(list)) {
            const auto* answer =
                reinterpret_cast<const ENetOutgoingCommand*>(enet_list_front(list));
            return answer->sendAttempts >= HANDSHAKE_MIN_TRIES;
        }
    }
    return true;
}

ConnectionId IdOf(const ENetPeer* peer) {
    return static_cast<ConnectionId>(reinterpret_cast<std::uintptr_t>(peer->data));
}

// The shard whose host is being serviced on this thread: ENet's receive hook
// gets only the host.
thread_local EnetHostShard* t_receivingShard = nullptr;

}  // namespace

engine::Result<std::unique_ptr<EnetHostShard>> EnetHostShard::Create(
    const ENetAddress& address, bool reusePort, std::size_t hostSlots, const EnetSettings& settings,
    ConnectionId first, ConnectionId stride, ConnectionSlots& slots) {
    // Bound by hand so that the socket can join the port's group first.
    ENetHost* host = enet_host_create(nullptr, hostSlots, CHANNEL_COUNT, 0, 0);
    if (!host) {
        return engine::Error{"Cannot create an ENet host."};
    }
    int one = 1;
    if ((reusePort && setsockopt(host->socket, SOL_SOCKET, SO_REUSEPORT, &one, sizeof(one)) != 0) ||
        enet_socket_bind(host->socket, &address) != 0) {
        enet_host_destroy(host);
        return engine::Error{"Cannot bind the port."};
    }
    enet_socket_get_address(host->socket, &host->address);
    // A connection storm arrives faster than one pass reads; ENet's 256 KiB
    // holds a few hundred datagrams, and every one lost costs its client a
    // retransmission half a second or more later.
    enet_socket_set_option(host->socket, ENET_SOCKOPT_RCVBUF,
                           static_cast<int>(settings.SocketBufferBytes));
    enet_socket_set_option(host->socket, ENET_SOCKOPT_SNDBUF,
                           static_cast<int>(settings.SocketBufferBytes));
    ConfigureHost(host, settings);
    host->intercept = OnDatagram;
    std::unique_ptr<EnetHostShard> shard(new EnetHostShard());
    shard->_host = host;
    shard->_peerSlots = host->peerCount;
    shard->FitPeerWindow();
    shard->_settings = settings;
    shard->_slots = &slots;
    shard->_nextId = first;
    shard->_stride = stride;
    return shard;
}

EnetHostShard::~EnetHostShard() {
    for (auto& [id, record] : _peers) {
        Release(record->Queue);
    }
    for (const auto& [key, admission] : _admitted) {
        _slots->Give(key.Host);
    }
    if (_host) {
        // ENet resets and frees every slot it was given.
        _host->peerCount = _peerSlots;
        enet_host_destroy(_host);
    }
}

ENetSocket EnetHostShard::Socket() const {
    return _host->socket;
}

std::uint16_t EnetHostShard::Port() const {
    ENetAddress address{};
    if (enet_socket_get_address(_host->socket, &address) != 0) {
        return 0;
    }
    return address.port;
}

int ENET_CALLBACK EnetHostShard::OnDatagram(ENetHost* host, ENetEvent*) {
    EnetHostShard* shard = t_receivingShard;
    if (!shard) {
        return 0;
    }
    ConnectCommand connect;
    switch (ScreenDatagram(host, shard->_settings.ConnectCookie, connect)) {
        case DatagramVerdict::Pass:
            return 0;
        case DatagramVerdict::Taken:
            return 1;
        case DatagramVerdict::Connect:
            return shard->Admit(host->receivedAddress, connect) ? 0 : 1;
    }
    return 0;
}

bool EnetHostShard::Admit(const ENetAddress& from, const ConnectCommand& connect) {
    SlotKey key{from.host, from.port, connect.ConnectId};
    // A connect sent again while its peer is half-open or connected: ENet
    // knows it as a duplicate.
    if (_admitted.count(key) != 0) {
        return true;
    }
    ConnectionSlots::Refusal refusal = _slots->Take(from.host);
    if (refusal != ConnectionSlots::Refusal::None) {
        // Dropped unanswered, as ENet drops a connect it has no slot for;
        // the client tries again until its own timeout.
        ++_refusedConnects;
        _lastRefusal = refusal;
        return false;
    }
    enet_uint32 now = enet_time_get();
    _admitted.emplace(key, Admission{now, _walk});
    for (ENetPeer* peer = _host->peers; peer < _host->peers + _host->peerCount; ++peer) {
        if (peer->state == ENET_PEER_STATE_DISCONNECTED) {
            _admittedNow.push_back(HalfOpen{peer, key, now});
            break;
        }
    }
    return true;
}

void EnetHostShard::ServeHandshakes(enet_uint32 now) {
    auto isHolding = [](const HalfOpen& h) {
        return h.Peer->state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT &&
               SlotKey{h.Peer->address.host, h.Peer->address.port, h.Peer->connectID} == h.Key;
    };
    for (const HalfOpen& admitted : _admittedNow) {
        if (isHolding(admitted)) {
            _halfOpen.push_back(admitted);
        }
    }
    _admittedNow.clear();
    std::size_t kept = 0;
    for (const HalfOpen& h : _halfOpen) {
        if (!isHolding(h)) {
            // Connected, or let go by ENet; the walk gives back the slot of
            // one that is gone.
            continue;
        }
        if (IsHandshakeOver(h.Peer, h.SinceMs, now)) {
            // No event was raised for it, so none is owed: the slot goes back
            // quietly, as a failed handshake's does.
            enet_peer_reset(h.Peer);
            ReleaseSlot(h.Key);
            continue;
        }
        CapRetransmissions(h.Peer, HANDSHAKE_RETRY_MS);
        _halfOpen[kept++] = h;
    }
    _halfOpen.resize(kept);
}

void EnetHostShard::ReleaseSlot(const SlotKey& key) {
    if (_admitted.erase(key) != 0) {
        _slots->Give(key.Host);
    }
}

void EnetHostShard::WalkSlots(enet_uint32 now) {
    ++_walk;
    // Every slot in use, half-open ones too: a handshake at 20 % loss needs
    // its retries as much as an established link.
    for (ENetPeer* peer = _host->peers; peer < _host->peers + _host->peerCount; ++peer) {
        if (peer->state == ENET_PEER_STATE_DISCONNECTED) {
            continue;
        }
        auto it = _admitted.find(SlotKey{peer->address.host, peer->address.port, peer->connectID});
        if (it != _admitted.end()) {
            it->second.Walk = _walk;
        }
        if (peer->state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT) {
            if (it == _admitted.end() || IsHandshakeOver(peer, it->second.SinceMs, now)) {
                // Missed by the handshake list (its slot was not the one
                // foreseen): the same timeout, a little later.
                enet_peer_reset(peer);
                if (it != _admitted.end()) {
                    _slots->Give(it->first.Host);
                    _admitted.erase(it);
                }
                continue;
            }
            ConfigurePeer(peer, _settings);
        }
        KeepAlive(peer);
    }
    // Connects that ENet turned away (no slot in this host, or its own
    // per-address count) and half-open peers gone since the last walk.
    for (auto it = _admitted.begin(); it != _admitted.end();) {
        if (it->second.Walk != _walk) {
            _slots->Give(it->first.Host);
            it = _admitted.erase(it);
        } else {
            ++it;
        }
    }
}

void EnetHostShard::Receive(std::uint32_t waitMs, InboundBatch& into) {
    // One service call per pass: each walks every peer slot twice, sends
    // what is queued and reads up to 256 datagrams. What arrives meanwhile
    // waits for the next pass rather than paying for another walk.
    if (waitMs == 0) {
        FitPeerWindow();
    } else {
        // A waiting call may read several times.
        _host->peerCount = _peerSlots;
    }
    enet_uint32 now = enet_time_get();
    if (now - _lastKeepAliveMs >= KEEPALIVE_INTERVAL_MS) {
        _lastKeepAliveMs = now;
        WalkSlots(now);
    }
    if (!_paused.empty()) {
        CheckPaused(now, into);
    }
    t_receivingShard = this;
    ENetEvent event;
    int result = enet_host_service(_host, &event, waitMs);
    while (result > 0) {
        OnEvent(event, into);
        result = enet_host_check_events(_host, &event);
    }
    t_receivingShard = nullptr;
    if (!_admittedNow.empty() || !_halfOpen.empty()) {
        ServeHandshakes(now);
    }
    if (_refusedConnects > 0 && ENET_TIME_DIFFERENCE(now, _refusedLineMs) >= 1000) {
        _refusedLineMs = now;
        into.Lines.emplace_back(
            LogLevel::Warning,
            _lastRefusal == ConnectionSlots::Refusal::ServerFull
                ? fmt::format("refused {} connects: the server holds its {} connections",
                              _refusedConnects, _settings.MaxConnections)
                : fmt::format("refused {} connects: more than {} from one address",
                              _refusedConnects, _settings.MaxPeersPerAddress));
        _refusedConnects = 0;
    }
}

// ENet walks every slot up to peerCount on each send and receive, in use or
// not: with 4,095 slots for a few hundred peers those walks were a third of
// the server's CPU. A new connection takes the lowest free slot, so the slots
// in use sit low; peerCount stays just above the highest one in use, with room
// for every connect that one service call without waiting can read (ENet
// reads at most 256 datagrams a round, each opening at most one slot).
void EnetHostShard::FitPeerWindow() {
    constexpr std::size_t CONNECTS_PER_SERVICE = 256;
    std::size_t used = _host->peerCount;
    while (used > 0 && _host->peers[used - 1].state == ENET_PEER_STATE_DISCONNECTED) {
        --used;
    }
    _host->peerCount = std::min(_peerSlots, used + CONNECTS_PER_SERVICE);
}

void EnetHostShard::OnEvent(ENetEvent& event, InboundBatch& into) {
    switch (event.type) {
        case ENET_EVENT_TYPE_CONNECT: {
            char address[64] = {};
            enet_address_get_host_ip(&event.peer->address, address, sizeof(address));
            ConnectionId id = _nextId;
            _nextId += _stride;
            auto record = std::make_unique<PeerRecord>();
            record->Id = id;
            record->Peer = event.peer;
            record->Slot =
                SlotKey{event.peer->address.host, event.peer->address.port, event.peer->connectID};
            record->Queue = new Backlog();
            _peers.emplace(id, std::move(record));
            event.peer->data = reinterpret_cast<void*>(static_cast<std::uintptr_t>(id));
            ConfigurePeer(event.peer, _settings);
            into.Lines.emplace_back(LogLevel::Info, fmt::format("connection {} from {}:{}", id,
                                                                address, event.peer->address.port));
            into.Items.push_back(InboundItem{InboundItem::Kind::Open, id, std::nullopt, 0, 0});
            break;
        }
        case ENET_EVENT_TYPE_RECEIVE: {
            ConnectionId id = IdOf(event.peer);
            std::span<const std::uint8_t> packet(event.packet->data, event.packet->dataLength);
            auto malformed = [&](std::span<const std::uint8_t> bytes,
                                 InboundItem::Kind kind = InboundItem::Kind::Malformed) {
                std::size_t at = into.Bytes.size();
                into.Bytes.insert(into.Bytes.end(), bytes.begin(), bytes.end());
                into.Items.push_back(InboundItem{kind, id, std::nullopt, at, bytes.size()});
            };
            std::string fault;
            std::size_t costBefore = into.Cost;
            std::size_t entriesBefore = into.Entries;
            auto each = [&](std::span<const std::uint8_t> frame) {
                ++into.Messages;
                if (_handOver) {
                    into.Charge(id, HandOverBudget::CostOf(frame.size()));
                }
                auto decoded = DecodeClientMessage(frame);
                if (decoded.IsOk()) {
                    into.Items.push_back(InboundItem{InboundItem::Kind::Request, id,
                                                     std::move(decoded).Value(), 0, frame.size()});
                } else {
                    malformed(frame);
                }
            };
            bool whole = id != 0 && ForEachFrame(packet, MAX_MESSAGE_BYTES, each, &fault);
            if (id != 0 && !whole) {
                // A broken frame is as malformed as a broken message.
                malformed(std::span<const std::uint8_t>(
                              reinterpret_cast<const std::uint8_t*>(fault.data()), fault.size()),
                          InboundItem::Kind::BrokenFrame);
            }
            enet_packet_destroy(event.packet);
            if (_handOver && id != 0) {
                Charge(id, into.Entries - entriesBefore, into.Cost - costBefore);
            }
            break;
        }
        case ENET_EVENT_TYPE_DISCONNECT: {
            ConnectionId id = IdOf(event.peer);
            if (id != 0 && _peers.count(id) != 0) {
                Forget(event.peer);
                into.Items.push_back(InboundItem{InboundItem::Kind::Close, id, std::nullopt, 0, 0});
            }
            event.peer->data = nullptr;
            break;
        }
        case ENET_EVENT_TYPE_NONE:
            break;
    }
}

void EnetHostShard::Charge(ConnectionId id, std::size_t entries, std::size_t cost) {
    // The room thread gives back what the batch says, known peer or not.
    _handOver->Bytes.fetch_add(cost, std::memory_order_relaxed);
    _handOver->Entries.fetch_add(entries, std::memory_order_relaxed);
    auto it = _peers.find(id);
    if (it == _peers.end()) {
        return;
    }
    PeerRecord& record = *it->second;
    record.HandedOver += cost;
    if (!record.Paused && (record.HandedOver > _handOver->PeerShare || _handOver->IsOver())) {
        Pause(record);
    }
}

void EnetHostShard::Credit(ConnectionId id, std::size_t bytes) {
    auto it = _peers.find(id);
    if (it != _peers.end()) {
        PeerRecord& record = *it->second;
        record.HandedOver -= std::min(record.HandedOver, bytes);
    }
}

// ENet hands out a peer's packets while the peer is on the host's dispatch
// queue, and puts it there only while its needs-dispatch flag is clear. A
// paused peer is off the queue with the flag set, so its packets stay with
// ENet; its list node links to itself, so that ENet's own removal of it at
// a reset changes nothing.
void EnetHostShard::Pause(PeerRecord& record) {
    ENetPeer* peer = record.Peer;
    if (peer->flags & ENET_PEER_FLAG_NEEDS_DISPATCH) {
        enet_list_remove(&peer->dispatchList);
    }
    peer->dispatchList.next = &peer->dispatchList;
    peer->dispatchList.previous = &peer->dispatchList;
    peer->flags |= ENET_PEER_FLAG_NEEDS_DISPATCH;
    record.Paused = true;
    record.StallReported = false;
    record.PausedAtMs = enet_time_get();
    _paused.push_back(&record);
}

void EnetHostShard::Resume(PeerRecord& record) {
    ENetPeer* peer = record.Peer;
    enet_list_remove(&peer->dispatchList);
    enet_list_insert(enet_list_end(&_host->dispatchQueue), &peer->dispatchList);
    peer->flags |= ENET_PEER_FLAG_NEEDS_DISPATCH;
    record.Paused = false;
}

void EnetHostShard::CheckPaused(enet_uint32 now, InboundBatch& into) {
    std::size_t kept = 0;
    for (PeerRecord* record : _paused) {
        bool over = record->HandedOver > _handOver->PeerShare / 2;
        if (record->Peer->state != ENET_PEER_STATE_CONNECTED || (!over && !_handOver->IsOver())) {
            Resume(*record);
            continue;
        }
        if (record->HandedOver > _handOver->PeerShare && !record->StallReported &&
            ENET_TIME_DIFFERENCE(now, record->PausedAtMs) >= _handOver->StallCutMs) {
            record->StallReported = true;
            into.Items.push_back(InboundItem{InboundItem::Kind::Stalled, record->Id, std::nullopt,
                                             0, record->HandedOver});
        }
        _paused[kept++] = record;
    }
    _paused.resize(kept);
}

void EnetHostShard::Forget(ENetPeer* peer) {
    auto it = _peers.find(IdOf(peer));
    if (it == _peers.end()) {
        return;
    }
    ReleaseSlot(it->second->Slot);
    if (it->second->Pending) {
        std::erase(_pending, it->second.get());
    }
    if (it->second->Paused) {
        std::erase(_paused, it->second.get());
    }
    Release(it->second->Queue);
    _peers.erase(it);
}

void EnetHostShard::Queue(std::span<const Outgoing> messages) {
    for (const Outgoing& out : messages) {
        auto it = _peers.find(out.To);
        if (it == _peers.end() || it->second->Closing) {
            continue;
        }
        PeerRecord& record = *it->second;
        if (!record.Pending) {
            record.Pending = true;
            _pending.push_back(&record);
        }
        auto& bundle = record.Bundles[static_cast<std::size_t>(out.Lane)];
        if (!FitsInBundle(bundle, out.Message->Bytes.size(), MTU_BUNDLE_BYTES)) {
            SendBundle(record, out.Lane);
        }
        AppendFrame(bundle, out.Message->Bytes);
        ++_messagesOut;
        record.CloseAfter = record.CloseAfter || out.CloseAfter;
    }
}

void EnetHostShard::SendQueued(InboundBatch& drops, bool streamsDue) {
    std::size_t stillHeld = 0;
    for (PeerRecord* record : _pending) {
        bool held = false;
        for (std::size_t lane = 0; lane < CHANNEL_COUNT; ++lane) {
            bool due = streamsDue || record->CloseAfter ||
                       (lane == static_cast<std::size_t>(Channel::Reliable) &&
                        _settings.SendReliableAtOnce);
            if (due) {
                SendBundle(*record, static_cast<Channel>(lane));
            } else {
                held = held || !record->Bundles[lane].empty();
            }
        }
        if (record->CloseAfter) {
            record->Closing = true;
            enet_peer_disconnect_later(record->Peer, 0);
        } else {
            // Reported at each further limit passed: the core may cut the
            // peer that floods this one first, and this one if it goes on.
            std::size_t limits =
                record->Queue->Bytes / std::max<std::size_t>(1, _settings.MaxBacklogBytes);
            if (limits > record->ReportedLimits) {
                drops.Items.push_back(InboundItem{InboundItem::Kind::Drop, record->Id, std::nullopt,
                                                  limits, record->Queue->Bytes});
            }
            record->ReportedLimits = limits;
        }
        record->Pending = held;
        if (held) {
            _pending[stillHeld++] = record;
        }
    }
    _pending.resize(stillHeld);
}

void EnetHostShard::Flush() {
    enet_host_flush(_host);
}

std::uint32_t EnetHostShard::TimerWaitMs(std::uint32_t cap) const {
    // A handshake or a goodbye moves on within a few milliseconds; checking
    // it a little late costs nothing but checking it in a spin costs a core.
    constexpr std::uint32_t TRANSIENT_WAIT_MS = 2;
    enet_uint32 now = enet_time_get();
    std::uint32_t wait = cap;
    auto until = [&](enet_uint32 due) {
        wait = ENET_TIME_LESS_EQUAL(due, now) ? 0 : std::min(wait, ENET_TIME_DIFFERENCE(due, now));
    };
    for (ENetPeer* peer = _host->peers; peer < _host->peers + _host->peerCount && wait > 0;
         ++peer) {
        if (peer->state == ENET_PEER_STATE_DISCONNECTED) {
            continue;
        }
        if (peer->state != ENET_PEER_STATE_CONNECTED) {
            wait = peer->state == ENET_PEER_STATE_ZOMBIE ? 0 : std::min(wait, TRANSIENT_WAIT_MS);
            continue;
        }
        if (!enet_list_empty(&peer->acknowledgements)) {
            wait = 0;
        } else if (!enet_list_empty(&peer->sentReliableCommands)) {
            // Commands time out in about the order sent; the oldest stands
            // for the rest. A peer that never answers is found out here too.
            const auto* oldest = reinterpret_cast<const ENetOutgoingCommand*>(
                enet_list_front(&peer->sentReliableCommands));
            until(oldest->sentTime + oldest->roundTripTimeout);
        } else {
            until(peer->lastReceiveTime + peer->pingInterval);
        }
    }
    return wait;
}

std::uint64_t EnetHostShard::Datagrams() const {
    return std::uint64_t{_host->totalSentPackets} + _host->totalReceivedPackets;
}

void EnetHostShard::SendBundle(PeerRecord& record, Channel lane) {
    auto& bundle = record.Bundles[static_cast<std::size_t>(lane)];
    if (bundle.empty()) {
        return;
    }
    ENetPacket* packet = enet_packet_create(bundle.data(), bundle.size(), PacketFlags(lane));
    bundle.clear();
    if (!packet) {
        return;
    }
    packet->userData = record.Queue;
    packet->freeCallback = OnPacketFreed<Backlog>;
    record.Queue->Bytes += packet->dataLength;
    ++record.Queue->References;
    if (enet_peer_send(record.Peer, static_cast<enet_uint8>(lane), packet) != 0) {
        enet_packet_destroy(packet);
        return;
    }
    ++_packetsOut;
}

void EnetHostShard::CollectLinks(std::vector<PeerLink>& into) const {
    for (const auto& [id, record] : _peers) {
        char host[64] = {};
        enet_address_get_host_ip(&record->Peer->address, host, sizeof(host));
        into.push_back(PeerLink{id, fmt::format("{}:{}", host, record->Peer->address.port),
                                record->Peer->roundTripTime});
    }
}

}  // namespace vellumbra::net
