#pragma once

#include <cstdint>
#include <memory>
#include <vellumbra/net/client/client_link.hpp>
#include <vellumbra/net/log.hpp>
#include <vellumbra/net/server/server_core.hpp>

namespace vellumbra::net {

namespace detail {
struct LocalHub;
}

// How one simulated link behaves, in each direction.
struct LinkConditions {
    std::int64_t LatencyMs = 0;
    // Each packet takes an extra 0 to JitterMs milliseconds.
    std::int64_t JitterMs = 0;
    // Share of packets lost, 0 to 1. Streams and voice lose them; the
    // reliable channel resends them, which costs one more round trip.
    double LossRate = 0.0;
    // Share of packets that arrive twice, each copy on its own delay. The
    // second copy is dropped on arrival, as ENet drops duplicates.
    double DuplicationRate = 0.0;
    // Share of packets held back ReorderMs beyond their delay, so that later
    // ones overtake them: a stream or voice packet overtaken is dropped as
    // stale, a reliable one holds back those behind it.
    double ReorderRate = 0.0;
    std::int64_t ReorderMs = 50;
};

// A server core and any number of client links in one process, connected by
// queues. Nothing moves by itself: packets become due on the callers' clocks
// and the same seed gives the same run. Single-threaded.
class LocalNetwork {
public:
    explicit LocalNetwork(ServerSettings settings = {}, std::uint64_t seed = 1, LogSink log = {});
    ~LocalNetwork();
    LocalNetwork(const LocalNetwork&) = delete;
    LocalNetwork& operator=(const LocalNetwork&) = delete;

    // A new client end. The link may outlive the network; it then only
    // reports a disconnection.
    std::unique_ptr<ClientLink> CreateLink(LinkConditions conditions = {});

    // Hands the server what is due, runs its timers on nowMs and queues its
    // replies towards the clients. Each link keeps time on its own client's
    // clock (the one it last flushed or polled with), so that devices made
    // at different moments see the same delays.
    void Step(std::int64_t nowMs);

    ServerCore& Server();

    // While unreachable (a server that is down), links that begin
    // connecting are told ConnectFailed, as a real link is once its connect
    // times out; open connections are left alone. Reachable at first.
    void SetReachable(bool reachable);

    // Bytes queued towards one client beyond which the server drops it
    // (BacklogExceeded), as a real transport must.
    void SetMaxBacklogBytes(std::size_t bytes);

private:
    std::shared_ptr<detail::LocalHub> _hub;
};

}  // namespace vellumbra::net
