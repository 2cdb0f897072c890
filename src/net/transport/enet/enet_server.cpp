#include <fmt/format.h>
#include <malloc.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <thread>
#include <unordered_set>

#include "transport/enet/enet_common.hpp"
#include "transport/enet/enet_host_shard.hpp"

namespace vellumbra::net {

namespace {

// Longest sleep of an I/O thread with no traffic and no ENet timer due: it
// wakes at once for a datagram or a hand-over, so this only bounds how stale
// a wrong timer guess can get.
constexpr std::uint32_t IO_IDLE_WAIT_MS = 1000;
// Longest wait for traffic right after a pass that moved some, before the
// thread asks ENet's timers again.
constexpr std::uint32_t IO_FLOWING_WAIT_MS = 2;
// Least time between the starts of two passes of one I/O thread while
// traffic flows. Every ENet service call walks all of the host's peer slots
// and each datagram costs a system call, so a pass per arriving datagram
// would spend most of its time there; gathering half a millisecond of traffic
// bundles it instead. Once a pass moves nothing, the thread sleeps until the
// next datagram, hand-over or ENet timer.
constexpr auto IO_PASS_INTERVAL = std::chrono::microseconds(500);
// With a send interval, streams leave only at its ticks, so passes may gather
// longer: a quarter of the interval, never more than this, which bounds how
// long a call sent at once and an acknowledgement wait for a pass.
constexpr auto IO_PASS_INTERVAL_MAX = std::chrono::microseconds(2000);

// The least time between two passes while traffic flows, for a send
// interval: each pass costs a wake-up, a service call per host and a
// hand-over to the room thread whatever it carries, and under an interval
// its sends wait for the next tick anyway.
std::chrono::microseconds PassInterval(std::chrono::milliseconds sendInterval) {
    auto quarter = std::chrono::duration_cast<std::chrono::microseconds>(sendInterval) / 4;
    return std::clamp<std::chrono::microseconds>(quarter, IO_PASS_INTERVAL, IO_PASS_INTERVAL_MAX);
}
constexpr std::size_t MAX_IO_THREADS = 64;
// ENet numbers a host's peers in 12 bits.
constexpr std::size_t MAX_PEERS_PER_HOST = ENET_PROTOCOL_MAXIMUM_PEER_ID;
constexpr std::size_t MAX_HOSTS = 256;
// Messages waiting for one I/O thread beyond which it is behind: streams and
// voice for its peers are dropped, as a lost datagram would drop them, rather
// than queue without bound and arrive late. Reliable messages still queue.
constexpr std::size_t MAX_QUEUED_MESSAGES = 1 << 16;
// How often each I/O thread publishes its peers' addresses and round trips.
constexpr auto LINKS_INTERVAL = std::chrono::seconds(1);
// Emptied hand-over batches kept for reuse, and the most storage one may keep.
constexpr std::size_t MAX_SPARE_BATCHES = 16;
constexpr std::size_t MAX_KEPT_BATCH_ITEMS = 4096;
constexpr std::size_t MAX_KEPT_BATCH_BYTES = 1024 * 1024;
// The room thread's outgoing messages of one pass, kept for the next up to
// this many.
constexpr std::size_t MAX_KEPT_OUTGOING = 1 << 16;
// A hand-over queue that held this much gives the heap back once empty.
constexpr std::size_t TRIM_AFTER_BYTES = 16 * 1024 * 1024;

// Binds a plain socket to the port and lets it go: fails when anyone holds
// the port, so that our shards never join another server's group, and turns
// port 0 into a free port.
engine::Result<std::uint16_t> ReservePort(ENetAddress address) {
    ENetSocket probe = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    if (probe == ENET_SOCKET_NULL) {
        return engine::Error{"Cannot create a socket."};
    }
    ENetAddress bound{};
    bool ok = enet_socket_bind(probe, &address) == 0 && enet_socket_get_address(probe, &bound) == 0;
    enet_socket_destroy(probe);
    if (!ok) {
        return engine::Error{"The port is in use."};
    }
    return bound.port;
}

using Clock = std::chrono::steady_clock;

// Peer slots each of hosts needs for total connections. The kernel spreads
// clients over the hosts of one port by their address and port, so each
// needs its share with room for an uneven spread: ten standard deviations of
// that share, and a little for very small ones.
std::size_t SlotsPerHost(std::size_t total, std::size_t hosts) {
    if (hosts == 1) {
        return total;
    }
    double share = std::ceil(static_cast<double>(total) / static_cast<double>(hosts));
    return static_cast<std::size_t>(share + 10.0 * std::sqrt(share)) + 64;
}

// As many hosts as the connections need, and at least one per thread.
std::size_t HostsFor(std::size_t total, std::size_t threads) {
    std::size_t hosts = threads;
    while (hosts <= MAX_HOSTS && SlotsPerHost(total, hosts) > MAX_PEERS_PER_HOST) {
        ++hosts;
    }
    return hosts;
}

// When the bundles held for the send interval leave next. The first
// message after a quiet spell leaves at once; what follows within the
// interval waits for it.
struct SendClock {
    std::chrono::milliseconds Interval;
    Clock::time_point Next{};

    bool IsDue(Clock::time_point now) const { return now >= Next; }
    void Sent(Clock::time_point now) { Next = now + Interval; }
};

// Waits on fds until one is ready or the deadline passes, to the microsecond
// (poll's milliseconds would round a half-millisecond wait to nothing or one).
void WaitUntil(pollfd* fds, nfds_t count, Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
    left = std::max(left, std::chrono::nanoseconds(0));
    timespec timeout{static_cast<time_t>(left.count() / 1000000000),
                     static_cast<long>(left.count() % 1000000000)};
    ppoll(fds, count, &timeout, nullptr);
}

// The ENet hosts one thread drives and the send interval's clock they share.
// A server has hostCount hosts over threadCount threads; host h takes
// connection ids h + 1 + k * hostCount and runs on thread h % threadCount, so
// an id names its host and thread without a lookup.
struct HostGroup {
    std::vector<std::unique_ptr<EnetHostShard>> Hosts;
    std::size_t HostCount = 1;
    std::size_t ThreadCount = 1;
    SendClock Sends{std::chrono::milliseconds(0)};
    // Scratch for Queue and Wait, kept so that its storage is reused.
    std::vector<std::vector<Outgoing>> Routed;
    std::vector<pollfd> Fds;

    std::size_t LocalIndex(ConnectionId id) const { return ((id - 1) % HostCount) / ThreadCount; }

    bool HasHeld() const {
        return std::any_of(Hosts.begin(), Hosts.end(), [](const auto& h) { return h->HasHeld(); });
    }

    std::uint64_t Datagrams() const {
        std::uint64_t total = 0;
        for (const auto& host : Hosts) {
            total += host->Datagrams();
        }
        return total;
    }

    // Sleeps until a datagram reaches any host, wake (when not -1) is
    // signalled, the held bundles are due or capMs have passed, and with
    // askTimers until ENet's next timer. Returns whether wake was signalled.
    bool Wait(std::uint32_t capMs, int wake, bool askTimers) {
        std::uint32_t waitMs = capMs;
        for (std::size_t i = 0; askTimers && i < Hosts.size(); ++i) {
            waitMs = Hosts[i]->TimerWaitMs(waitMs);
        }
        Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
        if (HasHeld()) {
            deadline = std::min(deadline, Sends.Next);
        }
        Fds.clear();
        for (const auto& host : Hosts) {
            Fds.push_back({host->Socket(), POLLIN, 0});
        }
        if (wake >= 0) {
            Fds.push_back({wake, POLLIN, 0});
        }
        WaitUntil(Fds.data(), Fds.size(), deadline);
        return wake >= 0 && (Fds.back().revents & POLLIN);
    }

    void Queue(std::vector<Outgoing>& messages) {
        if (Hosts.size() == 1) {
            Hosts.front()->Queue(messages);
            return;
        }
        Routed.resize(Hosts.size());
        for (Outgoing& out : messages) {
            Routed[LocalIndex(out.To)].push_back(std::move(out));
        }
        for (std::size_t i = 0; i < Hosts.size(); ++i) {
            Hosts[i]->Queue(Routed[i]);
            Routed[i].clear();
        }
    }

    // Hands the bundles that are due to ENet; see EnetHostShard::SendQueued.
    void SendQueued(InboundBatch& drops) {
        Clock::time_point now = Clock::now();
        bool due = Sends.IsDue(now);
        bool had = due && HasHeld();
        for (const auto& host : Hosts) {
            host->SendQueued(drops, due);
        }
        if (had) {
            Sends.Sent(now);
        }
    }

    // Sends what ENet has queued and reads what arrived, host by host.
    void Receive(InboundBatch& into) {
        for (const auto& host : Hosts) {
            host->Receive(0, into);
        }
    }

    void Flush() {
        for (const auto& host : Hosts) {
            host->Flush();
        }
    }

    void Credit(std::span<const std::pair<ConnectionId, std::size_t>> credits) {
        for (const auto& [id, bytes] : credits) {
            Hosts[LocalIndex(id)]->Credit(id, bytes);
        }
    }

    bool HasPaused() const {
        return std::any_of(Hosts.begin(), Hosts.end(),
                           [](const auto& h) { return h->HasPaused(); });
    }
};

// One I/O thread and its hosts. The room thread hands it messages through
// Outbound and wakes it through the event descriptor while it sleeps.
struct IoThread {
    HostGroup Group;
    std::thread Thread;
    int Wake = -1;
    std::mutex Mutex;
    std::vector<Outgoing> Outbound;
    // Whether Outbound holds something, set with it under Mutex, so that a
    // pass asks without taking the lock the room thread hands over with.
    std::atomic<bool> HasOutbound{false};
    // Hand-over costs the room thread has applied, by connection.
    std::vector<std::pair<ConnectionId, std::size_t>> Credits;
    std::atomic<bool> Sleeping{false};
    // Whether one of its peers waits for credits, so that they wake it.
    std::atomic<bool> HasPaused{false};
    std::atomic<std::uint64_t> MessagesOut{0};
    std::atomic<std::uint64_t> PacketsOut{0};
    // The peers' addresses and round-trip times, for the admin views.
    mutable std::mutex LinksMutex;
    std::vector<PeerLink> Links;
    std::chrono::steady_clock::time_point LinksAt;

    ~IoThread() {
        if (Wake >= 0) {
            close(Wake);
        }
    }

    void Publish() {
        std::uint64_t messages = 0;
        std::uint64_t packets = 0;
        for (const auto& host : Group.Hosts) {
            messages += host->MessagesOut();
            packets += host->PacketsOut();
        }
        MessagesOut.store(messages, std::memory_order_relaxed);
        PacketsOut.store(packets, std::memory_order_relaxed);
        auto now = std::chrono::steady_clock::now();
        if (now - LinksAt >= LINKS_INTERVAL) {
            LinksAt = now;
            std::vector<PeerLink> links;
            for (const auto& host : Group.Hosts) {
                host->CollectLinks(links);
            }
            std::lock_guard<std::mutex> lock(LinksMutex);
            Links.swap(links);
        }
    }
};

}  // namespace

struct EnetServer::Impl {
    ServerCore* Core = nullptr;
    EnetSettings Settings;
    LogSink Log;
    ServerMetrics* Metrics = nullptr;
    Clock::time_point Start = Clock::now();
    std::unique_ptr<ConnectionSlots> Slots;
    std::vector<std::unique_ptr<IoThread>> Io;
    // Connections the core was told of and not yet told are gone.
    std::unordered_set<ConnectionId> Known;
    std::uint64_t MessagesIn = 0;
    std::uint64_t Shedded = 0;
    std::int64_t LastShedWarningMs = std::numeric_limits<std::int64_t>::min() / 2;

    // Batches from the I/O threads, and emptied ones for them to reuse.
    std::mutex InboundMutex;
    std::condition_variable InboundReady;
    std::vector<InboundBatch> Inbound;
    std::vector<InboundBatch> Spare;
    bool RoomWaiting = false;
    std::atomic<bool> Stopping{false};

    std::size_t HostCount = 1;
    // Bounds what the I/O threads hand over; used only with I/O threads.
    HandOverBudget HandOver;
    // The most the hand-over queue held since the heap was last trimmed.
    std::size_t HandOverPeak = 0;

    // Room-thread scratch, kept so that its storage is reused.
    InboundBatch Local;
    std::vector<InboundBatch> Taken;
    std::vector<Outgoing> Produced;
    std::vector<std::vector<Outgoing>> Parts;
    std::vector<std::vector<std::pair<ConnectionId, std::size_t>>> Credits;

    ~Impl() { StopThreads(); }

    bool IsThreaded() const { return Settings.IoThreads > 0; }

    std::int64_t NowMs() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - Start)
            .count();
    }

    void Write(LogLevel level, std::string_view line) const {
        if (Log) {
            Log(level, line);
        }
    }

    void Apply(InboundBatch& batch, std::int64_t nowMs) {
        for (auto& [level, line] : batch.Lines) {
            Write(level, line);
        }
        MessagesIn += batch.Messages;
        for (InboundItem& item : batch.Items) {
            switch (item.What) {
                case InboundItem::Kind::Open:
                    Known.insert(item.Id);
                    Core->Open(item.Id, nowMs);
                    break;
                case InboundItem::Kind::Request:
                    if (Metrics) {
                        std::uint8_t kind = KindOf(*item.Request);
                        Metrics->MessagesIn[kind].Add();
                        Metrics->BytesIn[kind].Add(item.Size);
                    }
                    Core->Handle(item.Id, *item.Request, item.Size, nowMs);
                    break;
                case InboundItem::Kind::Malformed:
                    Core->Receive(
                        item.Id,
                        std::span<const std::uint8_t>(batch.Bytes).subspan(item.At, item.Size),
                        nowMs);
                    break;
                case InboundItem::Kind::BrokenFrame:
                    Core->Malformed(item.Id,
                                    std::string(batch.Bytes.begin() + item.At,
                                                batch.Bytes.begin() + item.At + item.Size),
                                    nowMs);
                    break;
                case InboundItem::Kind::Close:
                    Known.erase(item.Id);
                    Core->Close(item.Id, nowMs);
                    break;
                case InboundItem::Kind::Stalled:
                    Core->Drop(item.Id, DisconnectCause::RateLimitExceeded,
                               fmt::format("{} bytes of its requests waited for the room thread "
                                           "for more than {} ms",
                                           item.Size, HandOver.StallCutMs),
                               nowMs);
                    break;
                case InboundItem::Kind::Drop:
                    Core->ReportBacklog(item.Id, item.Size, item.At > 1,
                                        fmt::format("more than {} bytes waiting to be sent",
                                                    Settings.MaxBacklogBytes),
                                        nowMs);
                    break;
            }
        }
        batch.Clear();
    }

    // ---- Everything on the caller's thread ----

    // The room logic sleeps no longer than until its own next deadline.
    std::uint32_t CoreWaitMs(std::uint32_t waitMs) const {
        std::int64_t until = Core->NextDeadlineMs() - NowMs();
        return static_cast<std::uint32_t>(std::clamp<std::int64_t>(until, 0, waitMs));
    }

    void ServiceInline(std::uint32_t waitMs) {
        IoThread& io = *Io.front();
        HostGroup& hosts = io.Group;
        hosts.Wait(CoreWaitMs(waitMs), -1, true);
        hosts.Receive(Local);
        auto passStart = std::chrono::steady_clock::now();
        std::int64_t nowMs = NowMs();
        Apply(Local, nowMs);
        Core->Update(nowMs);
        // A second round sends the goodbyes of peers dropped in the first.
        for (int round = 0; round < 2; ++round) {
            Core->TakeOutgoing(Produced);
            hosts.Queue(Produced);
            Produced.clear();
            hosts.SendQueued(Local);
            Apply(Local, nowMs);
        }
        hosts.Flush();
        io.Publish();
        ObservePass(passStart);
    }

    void ObservePass(std::chrono::steady_clock::time_point passStart) {
        if (Metrics) {
            auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::steady_clock::now() - passStart);
            Metrics->PassMicros.Observe(static_cast<std::uint64_t>(micros.count()));
        }
    }

    // ---- I/O threads ----

    void Push(InboundBatch& batch) {
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(InboundMutex);
            Inbound.push_back(std::move(batch));
            batch = InboundBatch{};
            if (!Spare.empty()) {
                batch = std::move(Spare.back());
                Spare.pop_back();
            }
            wake = RoomWaiting;
        }
        if (wake) {
            InboundReady.notify_one();
        }
    }

    void RunIo(IoThread& io) {
        HostGroup& hosts = io.Group;
        InboundBatch batch;
        std::vector<Outgoing> outgoing;
        std::vector<std::pair<ConnectionId, std::size_t>> credits;
        auto passStart = Clock::now();
        const auto passInterval = PassInterval(hosts.Sends.Interval);
        bool flowing = false;
        while (!Stopping.load(std::memory_order_relaxed)) {
            if (flowing) {
                std::this_thread::sleep_until(passStart + passInterval);
            }
            // Sleeping is set before the queue is looked at, so the room
            // thread either sees it and wakes us or queued before we look.
            io.Sleeping.store(true);
            bool queued = io.HasOutbound.load();
            // While traffic flows, ENet's timers are served by the passes it
            // brings, and walking every peer slot to ask them would cost as
            // much as a pass.
            bool woken = hosts.Wait(queued    ? 0
                                    : flowing ? IO_FLOWING_WAIT_MS
                                              : IO_IDLE_WAIT_MS,
                                    io.Wake, !flowing);
            io.Sleeping.store(false);
            passStart = Clock::now();
            if (woken) {
                std::uint64_t count = 0;
                (void)!read(io.Wake, &count, sizeof(count));
            }
            {
                std::lock_guard<std::mutex> lock(io.Mutex);
                outgoing.swap(io.Outbound);
                io.HasOutbound.store(false, std::memory_order_relaxed);
                credits.swap(io.Credits);
            }
            hosts.Credit(credits);
            credits.clear();
            std::uint64_t datagramsBefore = hosts.Datagrams();
            hosts.Queue(outgoing);
            outgoing.clear();
            hosts.SendQueued(batch);
            hosts.Receive(batch);
            flowing = hosts.Datagrams() != datagramsBefore;
            io.HasPaused.store(hosts.HasPaused(), std::memory_order_relaxed);
            io.Publish();
            if (!batch.IsEmpty()) {
                Push(batch);
            }
        }
    }

    // Moves the messages to their I/O threads and leaves the vector empty.
    void Distribute(std::vector<Outgoing>& messages, std::int64_t nowMs) {
        if (messages.empty()) {
            return;
        }
        std::size_t count = Io.size();
        Parts.resize(count);
        for (Outgoing& out : messages) {
            Parts[(out.To - 1) % HostCount % count].push_back(std::move(out));
        }
        messages.clear();
        for (std::size_t i = 0; i < count; ++i) {
            if (Parts[i].empty()) {
                continue;
            }
            IoThread& io = *Io[i];
            {
                std::lock_guard<std::mutex> lock(io.Mutex);
                if (Metrics) {
                    Metrics->HandOverDepth.Observe(io.Outbound.size());
                }
                if (io.Outbound.size() > MAX_QUEUED_MESSAGES) {
                    Shed(Parts[i], i, nowMs);
                }
                if (io.Outbound.empty()) {
                    io.Outbound.swap(Parts[i]);
                } else {
                    std::move(Parts[i].begin(), Parts[i].end(), std::back_inserter(io.Outbound));
                    Parts[i].clear();
                }
                io.HasOutbound.store(true);
            }
            if (io.Sleeping.load()) {
                std::uint64_t one = 1;
                (void)!write(io.Wake, &one, sizeof(one));
            }
        }
    }

    void Shed(std::vector<Outgoing>& part, std::size_t thread, std::int64_t nowMs) {
        std::size_t before = part.size();
        if (Metrics) {
            for (const Outgoing& out : part) {
                if (out.Lane == Channel::Voice) {
                    Metrics->VoiceDropped.Add();
                } else if (out.Lane == Channel::Stream) {
                    Metrics->StreamsDropped.Add();
                }
            }
        }
        std::erase_if(part, [](const Outgoing& out) { return out.Lane != Channel::Reliable; });
        Shedded += before - part.size();
        if (nowMs - LastShedWarningMs >= 1000) {
            LastShedWarningMs = nowMs;
            Write(
                LogLevel::Warning,
                fmt::format("I/O thread {} is behind; {} stream and voice messages dropped so far",
                            thread, Shedded));
        }
    }

    void ServiceThreaded(std::uint32_t waitMs) {
        {
            std::unique_lock<std::mutex> lock(InboundMutex);
            std::uint32_t wait = CoreWaitMs(waitMs);
            if (Inbound.empty() && wait > 0) {
                RoomWaiting = true;
                InboundReady.wait_for(lock, std::chrono::milliseconds(wait),
                                      [&] { return !Inbound.empty(); });
                RoomWaiting = false;
            }
            Taken.swap(Inbound);
        }
        auto passStart = std::chrono::steady_clock::now();
        std::int64_t nowMs = NowMs();
        std::size_t queued = HandOver.Bytes.load(std::memory_order_relaxed);
        HandOverPeak = std::max(HandOverPeak, queued);
        for (InboundBatch& batch : Taken) {
            for (const auto& [id, cost] : batch.Charges) {
                Credits[(id - 1) % HostCount % Io.size()].emplace_back(id, cost);
            }
            HandOver.Bytes.fetch_sub(batch.Cost, std::memory_order_relaxed);
            HandOver.Entries.fetch_sub(batch.Entries, std::memory_order_relaxed);
            Apply(batch, nowMs);
        }
        ReturnCredits();
        Core->Update(nowMs);
        Core->TakeOutgoing(Produced);
        Distribute(Produced, nowMs);
        if (Produced.capacity() > MAX_KEPT_OUTGOING) {
            Produced = {};
        }
        {
            std::lock_guard<std::mutex> lock(InboundMutex);
            for (InboundBatch& batch : Taken) {
                // A batch that grew in a burst is not kept at that size.
                if (batch.Items.capacity() > MAX_KEPT_BATCH_ITEMS ||
                    batch.Bytes.capacity() > MAX_KEPT_BATCH_BYTES ||
                    Spare.size() >= MAX_SPARE_BATCHES) {
                    batch = InboundBatch{};
                    if (Spare.size() >= MAX_SPARE_BATCHES) {
                        continue;
                    }
                }
                Spare.push_back(std::move(batch));
            }
        }
        Taken.clear();
        // After a burst the allocator keeps what it freed for reuse; giving
        // it back once the queue is empty returns the server to its usual
        // size instead of its high-water mark.
        if (HandOverPeak >= TRIM_AFTER_BYTES && HandOver.Bytes.load() == 0) {
            HandOverPeak = 0;
            malloc_trim(0);
        }
        ObservePass(passStart);
    }

    void ReturnCredits() {
        for (std::size_t i = 0; i < Io.size(); ++i) {
            if (Credits[i].empty()) {
                continue;
            }
            IoThread& io = *Io[i];
            {
                std::lock_guard<std::mutex> lock(io.Mutex);
                io.Credits.insert(io.Credits.end(), Credits[i].begin(), Credits[i].end());
            }
            Credits[i].clear();
            if (io.HasPaused.load(std::memory_order_relaxed) && io.Sleeping.load()) {
                std::uint64_t one = 1;
                (void)!write(io.Wake, &one, sizeof(one));
            }
        }
    }

    void StopThreads() {
        Stopping = true;
        for (auto& io : Io) {
            if (io->Thread.joinable()) {
                std::uint64_t one = 1;
                (void)!write(io->Wake, &one, sizeof(one));
                io->Thread.join();
            }
        }
    }
};

EnetServer::EnetServer(std::unique_ptr<Impl> impl) : _impl(std::move(impl)) {}

EnetServer::~EnetServer() = default;

engine::Result<std::unique_ptr<EnetServer>> EnetServer::Create(const std::string& bindAddress,
                                                               std::uint16_t port,
                                                               const EnetSettings& settings,
                                                               ServerCore& core, LogSink log) {
    if (!InitializeEnet()) {
        return engine::Error{"ENet could not be initialised."};
    }
    ENetAddress address{};
    address.port = port;
    if (bindAddress.empty() || bindAddress == "0.0.0.0") {
        address.host = ENET_HOST_ANY;
    } else if (enet_address_set_host(&address, bindAddress.c_str()) != 0) {
        return engine::Error{fmt::format("Cannot resolve the bind address '{}'.", bindAddress)};
    }
    auto cannotListen = [&] {
        return engine::Error{
            fmt::format("Cannot listen on {}:{} (is the port in use?).", bindAddress, port)};
    };
    if (settings.IoThreads > MAX_IO_THREADS) {
        return engine::Error{
            fmt::format("At most {} I/O threads, not {}.", MAX_IO_THREADS, settings.IoThreads)};
    }
    std::size_t threads = std::max<std::size_t>(1, settings.IoThreads);
    std::size_t total = std::max<std::size_t>(1, settings.MaxConnections);
    std::size_t hosts = HostsFor(total, threads);
    if (hosts > MAX_HOSTS) {
        return engine::Error{
            fmt::format("{} connections are more than {} ENet hosts of {} peers can hold.", total,
                        MAX_HOSTS, MAX_PEERS_PER_HOST)};
    }
    auto impl = std::make_unique<Impl>();
    impl->Core = &core;
    impl->Settings = settings;
    impl->Log = std::move(log);
    impl->HostCount = hosts;
    // Several hosts share the port as a group, which must be ours alone.
    bool shared = hosts > 1;
    if (shared) {
        auto reserved = ReservePort(address);
        if (!reserved.IsOk()) {
            return cannotListen();
        }
        address.port = reserved.Value();
    }
    impl->Slots = std::make_unique<ConnectionSlots>(total, settings.MaxPeersPerAddress);
    for (std::size_t t = 0; t < threads; ++t) {
        auto io = std::make_unique<IoThread>();
        io->Group.HostCount = hosts;
        io->Group.ThreadCount = threads;
        io->Group.Sends.Interval = std::chrono::milliseconds(settings.SendIntervalMs);
        impl->Io.push_back(std::move(io));
    }
    std::size_t hostSlots = SlotsPerHost(total, hosts);
    for (std::size_t h = 0; h < hosts; ++h) {
        auto shard = EnetHostShard::Create(address, shared, hostSlots, settings,
                                           static_cast<ConnectionId>(h + 1),
                                           static_cast<ConnectionId>(hosts), *impl->Slots);
        if (!shard.IsOk()) {
            return cannotListen();
        }
        impl->Io[h % threads]->Group.Hosts.push_back(std::move(shard.Value()));
    }
    if (settings.IoThreads > 0) {
        impl->Credits.resize(impl->Io.size());
        for (auto& io : impl->Io) {
            for (auto& host : io->Group.Hosts) {
                host->ShareHandOver(impl->HandOver);
            }
        }
        for (auto& io : impl->Io) {
            io->Wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
            if (io->Wake < 0) {
                return engine::Error{"Cannot create the I/O threads' wake-up descriptors."};
            }
        }
        Impl* raw = impl.get();
        for (auto& io : impl->Io) {
            io->Thread = std::thread([raw, thread = io.get()] { raw->RunIo(*thread); });
        }
    }
    return std::unique_ptr<EnetServer>(new EnetServer(std::move(impl)));
}

std::uint16_t EnetServer::Port() const {
    return _impl->Io.front()->Group.Hosts.front()->Port();
}

std::int64_t EnetServer::NowMs() const {
    return _impl->NowMs();
}

void EnetServer::Service(std::uint32_t waitMs) {
    if (_impl->IsThreaded()) {
        _impl->ServiceThreaded(waitMs);
    } else {
        _impl->ServiceInline(waitMs);
    }
}

void EnetServer::Shutdown() {
    Impl& s = *_impl;
    std::int64_t nowMs = s.NowMs();
    std::vector<ConnectionId> ids(s.Known.begin(), s.Known.end());
    for (ConnectionId id : ids) {
        s.Core->Drop(id, DisconnectCause::ServerShutdown, "the server is shutting down", nowMs);
    }
    // Give the goodbyes a moment to leave and be acknowledged.
    for (int i = 0; i < 50 && !s.Known.empty(); ++i) {
        Service(5);
    }
    s.StopThreads();
}

EnetServer::Counters EnetServer::Stats() const {
    Counters counters;
    counters.MessagesIn = _impl->MessagesIn;
    for (const auto& io : _impl->Io) {
        counters.MessagesOut += io->MessagesOut.load(std::memory_order_relaxed);
        counters.PacketsOut += io->PacketsOut.load(std::memory_order_relaxed);
    }
    return counters;
}

void EnetServer::SetMetrics(ServerMetrics* metrics) {
    _impl->Metrics = metrics;
}

std::size_t EnetServer::OpenConnections() const {
    return _impl->Known.size();
}

std::size_t EnetServer::HandOverBytes() const {
    return _impl->HandOver.Bytes.load(std::memory_order_relaxed);
}

std::vector<PeerLink> EnetServer::Links() const {
    std::vector<PeerLink> links;
    for (const auto& io : _impl->Io) {
        std::lock_guard<std::mutex> lock(io->LinksMutex);
        links.insert(links.end(), io->Links.begin(), io->Links.end());
    }
    return links;
}

}  // namespace vellumbra::net
