/*
 * Relays UDP datagrams between clients and one server on a single thread, harming them by chance
 * on the way. Start resolves the server, binds the front socket and launches Run, which polls the
 * sockets, hands what it reads to Schedule and sends whatever has fallen due. Schedule either
 * drops a datagram or queues one or two copies ordered by due time. The queue, the random
 * generator and the client maps belong to that thread once it runs; settings and totals are shared
 * with callers under a mutex, and the stop and blackout flags are atomic.
 */
#include "fault_proxy.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <queue>
#include <random>
#include <thread>
#include <tuple>
#include <vector>

namespace vellumbra::tools {

namespace {

using Clock = std::chrono::steady_clock;

// Datagrams larger than this do not cross a real network unfragmented either.
constexpr std::size_t MAX_DATAGRAM_BYTES = 65536;
// The proxy's thread wakes at least this often to see that it must stop.
constexpr int IDLE_WAIT_MS = 10;

// One copy waiting in the queue. Socket is borrowed from Impl, which closes it only after the
// thread has ended, so a queued copy cannot outlive its descriptor.
struct Pending {
    Clock::time_point Due;
    std::uint64_t Order = 0;
    int Socket = -1;
    // Unset for a datagram towards the server: its socket is connected.
    sockaddr_in To{};
    bool ToClient = false;
    std::vector<std::uint8_t> Bytes;

    // Order breaks ties between equal due times, so datagrams with the same delay leave in the
    // order they were queued.
    bool operator>(const Pending& other) const {
        return std::tie(Due, Order) > std::tie(other.Due, other.Order);
    }
};

// Takes the port in host byte order, 0 for one the system picks, and returns a descriptor the
// caller must close, or -1 with nothing left open. Run depends on the socket being non-blocking:
// it reads until a receive fails.
int BoundSocket(std::uint16_t port) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

struct FaultProxy::Impl {
    int Front = -1;
    sockaddr_in Server{};
    std::thread Thread;
    std::atomic<bool> Stopping{false};
    std::atomic<bool> Blackout{false};

    // Guards Settings and Totals, which callers touch while the thread runs.
    mutable std::mutex Mutex;
    FaultProxySettings Settings;
    Counters Totals;

    // Thread-only state.
    std::mt19937_64 Random;
    // Keyed by the client's address and port, both left in network byte order since they are only
    // compared. ClientOf is the reverse map; UpstreamFor fills the two together.
    std::map<std::tuple<std::uint32_t, std::uint16_t>, int> Upstream;
    std::map<int, sockaddr_in> ClientOf;
    // std::greater turns the heap around, so top() is the copy due soonest.
    std::priority_queue<Pending, std::vector<Pending>, std::greater<>> Queue;
    std::uint64_t NextOrder = 0;

    // The thread must be joined before any descriptor is closed, as it may still be polling or
    // sending on them. Nothing wakes it, so the join can last about IDLE_WAIT_MS; copies still
    // queued are discarded. Thread is not joinable when Start failed before launching it.
    ~Impl() {
        Stopping = true;
        if (Thread.joinable()) {
            Thread.join();
        }
        for (auto& [fd, client] : ClientOf) {
            close(fd);
        }
        if (Front >= 0) {
            close(Front);
        }
    }

    // Draws from 0 up to but not including 1, so with the callers' "less than" test a probability
    // of 0 never strikes and 1 does.
    double Chance() { return std::uniform_real_distribution<double>(0.0, 1.0)(Random); }

    // Loss, duplication, delay, jitter and reordering, decided as it arrives.
    void Schedule(Pending datagram, Clock::time_point now) {
        // Copied under the lock so that one datagram is judged by one consistent set of
        // conditions, even if SetConditions runs meanwhile.
        FaultConditions c;
        {
            std::lock_guard<std::mutex> lock(Mutex);
            c = datagram.ToClient ? Settings.ToClient : Settings.ToServer;
            ++Totals.Received;
        }
        if (Blackout.load() || Chance() < c.Loss) {
            std::lock_guard<std::mutex> lock(Mutex);
            ++Totals.Dropped;
            return;
        }
        int copies = Chance() < c.Duplication ? 2 : 1;
        if (copies == 2) {
            std::lock_guard<std::mutex> lock(Mutex);
            ++Totals.Duplicated;
        }
        for (int i = 0; i < copies; ++i) {
            // With DelayMs 100 and JitterMs 50 a copy waits 50 to 150 ms, and ReorderMs 30 makes
            // that 80 to 180 when reordering strikes.
            double delay = c.DelayMs;
            if (c.JitterMs > 0) {
                delay += std::uniform_real_distribution<double>(-double(c.JitterMs),
                                                                double(c.JitterMs))(Random);
            }
            if (Chance() < c.Reordering) {
                delay += c.ReorderMs;
            }
            // Only the last copy may take the bytes by move; an earlier one must leave them for
            // the next round.
            Pending copy = i + 1 == copies ? std::move(datagram) : datagram;
            // Jitter larger than the delay can give a negative sum, which counts as no delay: 10
            // ms with a draw of -40 is sent at once. Working in microseconds keeps fractions, so
            // 12.345 ms becomes 12345.
            copy.Due = now + std::chrono::microseconds(
                                 static_cast<std::int64_t>(std::max(0.0, delay) * 1000.0));
            copy.Order = NextOrder++;
            Queue.push(std::move(copy));
        }
    }

    // Finds or opens the socket that stands for this client towards the server, or returns -1
    // without recording anything, so the client's next datagram tries again. Connecting it fixes
    // the destination for send() and lets in only datagrams from the server's address.
    int UpstreamFor(const sockaddr_in& client) {
        auto key = std::make_tuple(client.sin_addr.s_addr, client.sin_port);
        auto it = Upstream.find(key);
        if (it != Upstream.end()) {
            return it->second;
        }
        int fd = BoundSocket(0);
        if (fd < 0 ||
            connect(fd, reinterpret_cast<const sockaddr*>(&Server), sizeof(Server)) != 0) {
            if (fd >= 0) {
                close(fd);
            }
            return -1;
        }
        Upstream.emplace(key, fd);
        ClientOf.emplace(fd, client);
        return fd;
    }

    void Run() {
        std::vector<std::uint8_t> buffer(MAX_DATAGRAM_BYTES);
        std::vector<pollfd> fds;
        while (!Stopping.load()) {
            auto now = Clock::now();
            // To the microsecond: a wait in whole milliseconds rounds a
            // datagram due in under one down to no wait at all, and the
            // thread spun a core until it was due.
            auto wait = std::chrono::microseconds(IDLE_WAIT_MS * 1000);
            if (!Queue.empty()) {
                auto until =
                    std::chrono::duration_cast<std::chrono::microseconds>(Queue.top().Due - now);
                // An overdue copy gives a negative time, clamped to no wait; a distant one is cut
                // to the idle wait so that Stopping is still seen.
                wait = std::clamp(until, std::chrono::microseconds(0), wait);
            }
            fds.clear();
            fds.push_back({Front, POLLIN, 0});
            for (const auto& [fd, client] : ClientOf) {
                fds.push_back({fd, POLLIN, 0});
            }
            timespec timeout{};
            timeout.tv_sec = wait.count() / 1000000;
            timeout.tv_nsec = (wait.count() % 1000000) * 1000;
            ppoll(fds.data(), fds.size(), &timeout, nullptr);
            // Taken again because the wait may have used up milliseconds: arrivals are timed from
            // here, and a copy without delay is already due in the send loop below.
            now = Clock::now();
            for (const pollfd& p : fds) {
                if (!(p.revents & POLLIN)) {
                    continue;
                }
                // Empties the socket before moving on; the receive fails once nothing is left. A
                // result of 0 is an empty datagram and is forwarded like the others.
                for (;;) {
                    sockaddr_in from{};
                    socklen_t length = sizeof(from);
                    ssize_t got = recvfrom(p.fd, buffer.data(), buffer.size(), 0,
                                           reinterpret_cast<sockaddr*>(&from), &length);
                    if (got < 0) {
                        break;
                    }
                    Pending datagram;
                    datagram.Bytes.assign(buffer.begin(), buffer.begin() + got);
                    if (p.fd == Front) {
                        // May add a client to ClientOf. The loop walks fds, a separate list, so
                        // this is harmless here, and the new socket is polled from the next pass
                        // on.
                        datagram.Socket = UpstreamFor(from);
                        if (datagram.Socket < 0) {
                            continue;
                        }
                    } else {
                        datagram.Socket = Front;
                        datagram.To = ClientOf[p.fd];
                        datagram.ToClient = true;
                    }
                    Schedule(std::move(datagram), now);
                }
            }
            while (!Queue.empty() && Queue.top().Due <= now) {
                const Pending& due = Queue.top();
                if (due.ToClient) {
                    sendto(due.Socket, due.Bytes.data(), due.Bytes.size(), 0,
                           reinterpret_cast<const sockaddr*>(&due.To), sizeof(due.To));
                } else {
                    send(due.Socket, due.Bytes.data(), due.Bytes.size(), 0);
                }
                // Ends the life of the reference `due`, so it has to follow the send.
                Queue.pop();
                std::lock_guard<std::mutex> lock(Mutex);
                ++Totals.Delivered;
            }
        }
    }
};

FaultProxy::FaultProxy(std::unique_ptr<Impl> impl) : _impl(std::move(impl)) {}

// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
FaultProxy::~FaultProxy() = default;

engine::Result<std::unique_ptr<FaultProxy>> FaultProxy::Start(const std::string& serverHost,
                                                              std::uint16_t serverPort,
                                                              FaultProxySettings settings,
                                                              std::uint16_t listenPort) {
    auto impl = std::make_unique<Impl>();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(serverHost.c_str(), nullptr, &hints, &found) != 0 || !found) {
        return engine::Error{fmt::format("Cannot resolve the server '{}'.", serverHost)};
    }
    // Takes the first IPv4 address found. No service was given to the lookup, so the port is
    // filled in separately.
    impl->Server = *reinterpret_cast<sockaddr_in*>(found->ai_addr);
    impl->Server.sin_port = htons(serverPort);
    freeaddrinfo(found);
    impl->Front = BoundSocket(listenPort);
    if (impl->Front < 0) {
        return engine::Error{fmt::format("Cannot listen on 127.0.0.1:{}.", listenPort)};
    }
    impl->Settings = settings;
    impl->Random.seed(settings.Seed);
    // The thread keeps a plain pointer to the Impl. It stays valid when the unique_ptr moves into
    // the FaultProxy, since the object itself stays put. Settings and seed are set before the
    // launch and so need no lock.
    Impl* raw = impl.get();
    impl->Thread = std::thread([raw] { raw->Run(); });
    return std::unique_ptr<FaultProxy>(new FaultProxy(std::move(impl)));
}

// Asks the socket rather than remembering listenPort, which may have been 0. Returns 0 if the
// system cannot tell.
std::uint16_t FaultProxy::Port() const {
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    if (getsockname(_impl->Front, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 0;
    }
    return ntohs(address.sin_port);
}

void FaultProxy::SetBlackout(bool on) {
    _impl->Blackout = on;
}

bool FaultProxy::IsBlackout() const {
    return _impl->Blackout.load();
}

// Sets both directions under one lock. Copies already queued keep the due times they were given on
// arrival.
void FaultProxy::SetConditions(const FaultConditions& toServer, const FaultConditions& toClient) {
    std::lock_guard<std::mutex> lock(_impl->Mutex);
    _impl->Settings.ToServer = toServer;
    _impl->Settings.ToClient = toClient;
}

// Returns a snapshot. Once the queue has drained, Received + Duplicated equals Dropped +
// Delivered: 10 received, 2 dropped and 3 duplicated make 11 delivered.
FaultProxy::Counters FaultProxy::Stats() const {
    std::lock_guard<std::mutex> lock(_impl->Mutex);
    return _impl->Totals;
}

}  // namespace vellumbra::tools
