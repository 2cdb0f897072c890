/*
 * Simulates in memory the network between one server core and its clients, with delay, loss,
 * duplication and reordering drawn from a seeded generator. The network and its links share one
 * hub, which keeps an endpoint per connection and a lane for each direction. Client messages wait
 * in the endpoint until a flush puts them in the server lane; Step feeds the due ones to the core,
 * updates it and queues its replies, which Poll hands to the client. Time is only the nowMs that
 * callers pass in, so nothing moves unless Step and Poll keep being called.
 */
#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <vellumbra/net/transport/local_network.hpp>

namespace vellumbra::net {

namespace {

struct Packet {
    std::int64_t DueMs = 0;
    Channel Lane = Channel::Reliable;
    std::uint32_t Sequence = 0;
    // Shared, so a duplicated packet points at the same payload instead of copying it.
    std::shared_ptr<const std::vector<std::uint8_t>> Bytes;
};

// splitmix64: small, and the same on every platform.
struct Random {
    std::uint64_t State;
    std::uint64_t Next() {
        std::uint64_t z = (State += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Keeps the top 53 bits and divides by 2^53, which a double holds exactly, so the result is at
    // least 0 and below 1: a rate of 1.0 always hits.
    double Unit() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }
};

// One direction of one link: ordered reliable delivery, sequenced
// unreliable delivery (a late packet older than the last one delivered is
// dropped), all on due times.
struct Lane {
    // Sorted by DueMs, earliest first; TakeDue looks only at the front and relies on this.
    std::deque<Packet> Queue;
    std::int64_t LastReliableDueMs = 0;
    std::uint32_t NextSequence[CHANNEL_COUNT] = {};
    // Zero means nothing delivered yet; Push numbers from 1, so the first packet on a channel
    // passes the check in TakeDue.
    std::uint32_t LastDelivered[CHANNEL_COUNT] = {};
    // Payload bytes now in Queue, duplicates included; Step compares it with the backlog limit.
    std::size_t QueuedBytes = 0;

    // With LatencyMs 50 and JitterMs 10 the result is 50 to 60, both ends included, plus ReorderMs
    // when the reorder draw hits. A setting of zero draws no number, so the conditions also decide
    // how far the shared generator advances.
    static std::int64_t Delay(const LinkConditions& conditions, Random& random) {
        std::int64_t delay = conditions.LatencyMs;
        if (conditions.JitterMs > 0) {
            delay += static_cast<std::int64_t>(random.Next() %
                                               static_cast<std::uint64_t>(conditions.JitterMs + 1));
        }
        if (conditions.ReorderRate > 0.0 && random.Unit() < conditions.ReorderRate) {
            delay += conditions.ReorderMs;
        }
        return delay;
    }

    void Push(Packet packet, const LinkConditions& conditions, Random& random, std::int64_t nowMs) {
        std::int64_t delay = Delay(conditions, random);
        bool lost = conditions.LossRate > 0.0 && random.Unit() < conditions.LossRate;
        bool twice = conditions.DuplicationRate > 0.0 && random.Unit() < conditions.DuplicationRate;
        auto lane = static_cast<std::size_t>(packet.Lane);
        // Numbered before loss is applied, so a lost unreliable packet leaves a gap; TakeDue
        // accepts gaps, since it asks only for a higher number.
        packet.Sequence = ++NextSequence[lane];
        if (packet.Lane == Channel::Reliable) {
            if (lost) {
                // A lost reliable packet is late rather than missing, as if sent again: with
                // latency 50, jitter 10 and a delay of 55, it takes 55 + 110 = 165 ms.
                delay += 2 * conditions.LatencyMs + conditions.JitterMs;
            }
            // Never due before the reliable packet ahead of it: if that one is due at 165 and this
            // one would be at 120, it waits until 165. Otherwise TakeDue would deliver the later
            // number first and discard the earlier packet as stale.
            packet.DueMs = std::max(nowMs + delay, LastReliableDueMs);
            LastReliableDueMs = packet.DueMs;
        } else {
            if (lost) {
                return;
            }
            packet.DueMs = nowMs + delay;
        }
        if (twice) {
            Packet copy = packet;
            // The copy draws its own delay but keeps the sequence number, so whichever of the two
            // comes out first is delivered and the other is dropped.
            copy.DueMs = nowMs + Delay(conditions, random);
            // The reliable channel holds a copy that comes early until the
            // packets before it are in, by when the first copy is in too.
            if (packet.Lane == Channel::Reliable) {
                copy.DueMs = std::max(copy.DueMs, packet.DueMs);
            }
            Insert(std::move(copy));
        }
        Insert(std::move(packet));
    }

    void Insert(Packet packet) {
        QueuedBytes += packet.Bytes->size();
        // upper_bound places the packet after those due at the same time, so ties keep the order
        // of insertion: a packet due at 100 joins 100, 100, 120 in third place.
        auto at = std::upper_bound(Queue.begin(), Queue.end(), packet.DueMs,
                                   [](std::int64_t due, const Packet& p) { return due < p.DueMs; });
        Queue.insert(at, std::move(packet));
    }

    // Due packets in order; stale unreliable ones are dropped.
    std::vector<Packet> TakeDue(std::int64_t nowMs) {
        std::vector<Packet> out;
        while (!Queue.empty() && Queue.front().DueMs <= nowMs) {
            Packet packet = std::move(Queue.front());
            Queue.pop_front();
            // Counted off before the stale check, because a dropped packet has left the queue too.
            QueuedBytes -= packet.Bytes->size();
            // A duplicate, or a stream or voice packet older than the last
            // one delivered.
            auto lane = static_cast<std::size_t>(packet.Lane);
            // If 5 has been delivered, a late 4 or a second 5 is skipped. On the reliable channel
            // due times never run backwards, so only duplicates end here.
            if (packet.Sequence <= LastDelivered[lane]) {
                continue;
            }
            LastDelivered[lane] = packet.Sequence;
            out.push_back(std::move(packet));
        }
        return out;
    }
};

}  // namespace

namespace detail {

struct LocalHub {
    // State of one connection, written by both sides: the link sets Opening and ClientGone, Step
    // answers with Open, ConnectFailed or ClosedAtMs, and Poll records what the client has been
    // told.
    struct Endpoint {
        LinkConditions Conditions;
        Lane ToServer;
        Lane ToClient;
        std::vector<Packet> Unflushed;
        bool Opening = false;
        bool Open = false;
        bool ClientGone = false;
        // The server closed the link; the client hears it once the packets
        // before the close have arrived.
        std::optional<std::int64_t> ClosedAtMs;
        // Until this is set, Poll holds back received packets, so Connected comes before any data.
        bool ConnectedReported = false;
        std::int64_t ConnectedDueMs = 0;
        bool DisconnectReported = false;
        // The server could not be reached when the link began connecting.
        bool ConnectFailed = false;
        // The client's clock when it last used its link. Devices made at
        // different moments have clocks that disagree, so each link's two
        // lanes keep time on its own client's clock: packets to the server
        // become due by it, and packets to the client are stamped with it.
        std::optional<std::int64_t> ClientNowMs;

        // Falls back to the hub's time while the client has not yet passed in a time of its own.
        std::int64_t ClientClock(std::int64_t hubNowMs) const {
            return ClientNowMs.value_or(hubNowMs);
        }
    };

    explicit LocalHub(ServerSettings settings, std::uint64_t seed, LogSink log)
        : Core(std::move(settings), std::move(log)), Rng{seed} {}

    ServerCore Core;
    Random Rng;
    // Walked in id order by Step, which keeps the generator's draws repeatable for the same seed
    // and calls. A reconnecting link leaves its old entry here for Step to close.
    std::map<ConnectionId, Endpoint> Endpoints;
    ConnectionId NextId = 1;
    // Limit for each client's own ToClient lane, not a total over the hub.
    std::size_t MaxBacklogBytes = 64 * 1024 * 1024;
    bool Reachable = true;
};

}  // namespace detail

namespace {

using detail::LocalHub;

class LocalLink final : public ClientLink {
public:
    LocalLink(std::shared_ptr<LocalHub> hub, ConnectionId id) : _hub(std::move(hub)), _id(id) {}
    ~LocalLink() override;

    void Connect(std::int64_t nowMs) override;
    void Disconnect(std::int64_t nowMs) override;
    void Send(Channel lane, std::vector<std::uint8_t> bytes) override;
    void Flush(std::int64_t nowMs) override;
    std::vector<LinkEvent> Poll(std::int64_t nowMs) override;

private:
    LocalHub& Hub() const { return *_hub; }
    // Shared ownership keeps the hub alive for a link that outlives its LocalNetwork.
    std::shared_ptr<LocalHub> _hub;
    // Changes when the link connects again, so look the endpoint up by it each time.
    ConnectionId _id;
};

LocalLink::~LocalLink() {
    auto& hub = Hub();
    auto it = hub.Endpoints.find(_id);
    if (it != hub.Endpoints.end()) {
        // Only leaves a mark; the next Step closes the connection in the core. Messages not yet
        // flushed are not sent.
        it->second.ClientGone = true;
    }
}

void LocalLink::Connect(std::int64_t nowMs) {
    auto& hub = Hub();
    // Opening is never cleared, so each Connect after the first on this link takes a new id.
    if (hub.Endpoints[_id].Opening) {
        // A connection again after one ended: a new connection of its own,
        // as a real transport makes, so nothing of the old one carries over.
        LinkConditions conditions = hub.Endpoints[_id].Conditions;
        hub.Endpoints[_id].ClientGone = true;
        _id = hub.NextId++;
        hub.Endpoints[_id].Conditions = conditions;
    }
    auto& e = hub.Endpoints[_id];
    e.ClientNowMs = nowMs;
    e.Opening = true;
    e.ClientGone = false;
    // One round trip: with latency 50, Connected is reported no sooner than 100 ms from now, even
    // if Step opens the endpoint earlier.
    e.ConnectedDueMs = nowMs + 2 * e.Conditions.LatencyMs;
}

void LocalLink::Disconnect(std::int64_t) {
    Flush(0);
    Hub().Endpoints[_id].ClientGone = true;
}

void LocalLink::Send(Channel lane, std::vector<std::uint8_t> bytes) {
    Packet packet;
    packet.Lane = lane;
    packet.Bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    // Gets no sequence number or due time until Flush passes it to the lane.
    Hub().Endpoints[_id].Unflushed.push_back(std::move(packet));
}

void LocalLink::Flush(std::int64_t nowMs) {
    auto& hub = Hub();
    auto& e = hub.Endpoints[_id];
    e.ClientNowMs = nowMs;
    for (Packet& packet : e.Unflushed) {
        // May run before the server has opened the endpoint; the packets then wait in the lane
        // until Step opens it.
        e.ToServer.Push(std::move(packet), e.Conditions, hub.Rng, nowMs);
    }
    e.Unflushed.clear();
}

std::vector<LinkEvent> LocalLink::Poll(std::int64_t nowMs) {
    auto& e = Hub().Endpoints[_id];
    e.ClientNowMs = nowMs;
    std::vector<LinkEvent> out;
    if (e.ConnectFailed && !e.DisconnectReported) {
        e.DisconnectReported = true;
        out.push_back(LinkEvent{
            LinkEvent::Kind::Disconnected, Channel::Reliable, {}, DisconnectCause::ConnectFailed});
        return out;
    }
    if (e.Open && !e.ConnectedReported && e.ConnectedDueMs <= nowMs) {
        e.ConnectedReported = true;
        out.push_back(LinkEvent{LinkEvent::Kind::Connected, Channel::Reliable, {}, {}});
    }
    if (!e.ConnectedReported) {
        return out;
    }
    for (Packet& packet : e.ToClient.TakeDue(nowMs)) {
        out.push_back(LinkEvent{LinkEvent::Kind::Received, packet.Lane, *packet.Bytes, {}});
    }
    // Waits for the lane to empty, so a closing message still in flight reaches the client before
    // Disconnected does.
    if (e.ClosedAtMs && !e.DisconnectReported && e.ToClient.Queue.empty()) {
        e.DisconnectReported = true;
        out.push_back(LinkEvent{
            LinkEvent::Kind::Disconnected, Channel::Reliable, {}, DisconnectCause::Timeout});
    }
    return out;
}

}  // namespace

LocalNetwork::LocalNetwork(ServerSettings settings, std::uint64_t seed, LogSink log)
    : _hub(std::make_shared<LocalHub>(std::move(settings), seed, std::move(log))) {}

LocalNetwork::~LocalNetwork() = default;

std::unique_ptr<ClientLink> LocalNetwork::CreateLink(LinkConditions conditions) {
    ConnectionId id = _hub->NextId++;
    // Only the conditions are stored here; the core hears of the connection after Connect, at the
    // next Step.
    _hub->Endpoints[id].Conditions = conditions;
    return std::make_unique<LocalLink>(_hub, id);
}

void LocalNetwork::SetReachable(bool reachable) {
    // Step reads this only for links still opening: open ones carry on, and one that has failed
    // stays failed until it connects again.
    _hub->Reachable = reachable;
}

// The order matters: open, receive and close for each endpoint, then update the core, then send
// what it produced. Input due now is thus seen by this Update, and its replies leave in the same
// Step.
void LocalNetwork::Step(std::int64_t nowMs) {
    LocalHub& hub = *_hub;
    for (auto& [id, e] : hub.Endpoints) {
        if (e.Opening && !e.Open && !e.ClientGone && !e.ConnectFailed && !hub.Reachable) {
            // What a real link reports once its connect times out.
            e.ConnectFailed = true;
        }
        if (e.Opening && !e.Open && !e.ClientGone && !e.ConnectFailed) {
            e.Open = true;
            hub.Core.Open(id, nowMs);
        }
        if (e.Open && !e.ClosedAtMs) {
            for (Packet& packet : e.ToServer.TakeDue(e.ClientClock(nowMs))) {
                hub.Core.Receive(id, *packet.Bytes, nowMs);
            }
        }
        // Comes after the receive loop, so packets already due reach the core before it is told of
        // the close.
        if (e.Open && e.ClientGone && !e.ClosedAtMs) {
            e.ClosedAtMs = nowMs;
            hub.Core.Close(id, nowMs);
        }
    }
    hub.Core.Update(nowMs);
    std::set<ConnectionId> dropped;
    for (Outgoing& out : hub.Core.TakeOutgoing()) {
        auto it = hub.Endpoints.find(out.To);
        // Skips the rest of this batch for a client that was closed or dropped earlier in it.
        if (it == hub.Endpoints.end() || it->second.ClosedAtMs || dropped.count(out.To)) {
            continue;
        }
        auto& e = it->second;
        Packet packet;
        packet.Lane = out.Lane;
        // Shares ownership of the whole message while pointing at its Bytes, so the payload lives
        // as long as the packet without a copy.
        packet.Bytes =
            std::shared_ptr<const std::vector<std::uint8_t>>(out.Message, &out.Message->Bytes);
        e.ToClient.Push(std::move(packet), e.Conditions, hub.Rng, e.ClientClock(nowMs));
        if (out.CloseAfter) {
            // The message just pushed is the last for this client; later ones in the batch are
            // skipped.
            e.ClosedAtMs = nowMs;
        } else if (e.ToClient.QueuedBytes > hub.MaxBacklogBytes) {
            dropped.insert(out.To);
            // Drop leaves its goodbye in the core's outgoing list, which the loop below collects.
            hub.Core.Drop(out.To, DisconnectCause::BacklogExceeded,
                          "the client is not keeping up with its messages", nowMs);
        }
    }
    // Drops decided above queue one more goodbye each.
    for (Outgoing& out : hub.Core.TakeOutgoing()) {
        auto it = hub.Endpoints.find(out.To);
        if (it != hub.Endpoints.end() && !it->second.ClosedAtMs) {
            Packet packet;
            packet.Lane = out.Lane;
            packet.Bytes =
                std::shared_ptr<const std::vector<std::uint8_t>>(out.Message, &out.Message->Bytes);
            // No backlog check here, so the goodbye is queued even though the lane is already over
            // its limit.
            it->second.ToClient.Push(std::move(packet), it->second.Conditions, hub.Rng,
                                     it->second.ClientClock(nowMs));
            if (out.CloseAfter) {
                it->second.ClosedAtMs = nowMs;
            }
        }
    }
}

ServerCore& LocalNetwork::Server() {
    return _hub->Core;
}

void LocalNetwork::SetMaxBacklogBytes(std::size_t bytes) {
    // Takes effect when Step next pushes a message; a lane already over a lowered limit is not
    // dropped before then.
    _hub->MaxBacklogBytes = bytes;
}

}  // namespace vellumbra::net
