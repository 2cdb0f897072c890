#include <fmt/format.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <thread>
#include <unordered_set>

#include "transport/enet/enet_common.hpp"
#include "transport/enet/enet_host_shard.hpp"

namespace vellumbra::net {

namespace {

// An I/O thread with nothing to do still wakes this often for ENet's timers
// (retransmissions, pings, timeouts).
constexpr int IO_IDLE_WAIT_MS = 2;
// Least time between the starts of two passes of one I/O thread. Every ENet
// service call walks all of the host's peer slots and each datagram costs a
// system call, so a pass per arriving datagram would spend most of its time
// there; gathering half a millisecond of traffic bundles it instead.
constexpr auto IO_PASS_INTERVAL = std::chrono::microseconds(500);
constexpr std::size_t MAX_IO_THREADS = 64;
// Messages waiting for one I/O thread beyond which it is behind: streams and
// voice for its peers are dropped, as a lost datagram would drop them, rather
// than queue without bound and arrive late. Reliable messages still queue.
constexpr std::size_t MAX_QUEUED_MESSAGES = 1 << 16;

// One I/O thread and its host. The room thread hands it messages through
// Outbound and wakes it through the event descriptor while it sleeps.
struct IoThread {
    std::unique_ptr<EnetHostShard> Shard;
    std::thread Thread;
    int Wake = -1;
    std::mutex Mutex;
    std::vector<Outgoing> Outbound;
    std::atomic<bool> Sleeping{false};
    std::atomic<std::uint64_t> MessagesOut{0};
    std::atomic<std::uint64_t> PacketsOut{0};

    ~IoThread() {
        if (Wake >= 0) {
            close(Wake);
        }
    }

    void Publish() {
        MessagesOut.store(Shard->MessagesOut(), std::memory_order_relaxed);
        PacketsOut.store(Shard->PacketsOut(), std::memory_order_relaxed);
    }
};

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

}  // namespace

struct EnetServer::Impl {
    ServerCore* Core = nullptr;
    EnetSettings Settings;
    LogSink Log;
    std::chrono::steady_clock::time_point Start = std::chrono::steady_clock::now();
    std::unique_ptr<AddressLimit> Addresses;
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

    // Room-thread scratch, kept so that its storage is reused.
    InboundBatch Local;
    std::vector<InboundBatch> Taken;
    std::vector<std::vector<Outgoing>> Parts;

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
                    Core->Handle(item.Id, *item.Request, item.Size, nowMs);
                    break;
                case InboundItem::Kind::Malformed:
                    Core->Receive(item.Id,
                                  std::span<const std::uint8_t>(batch.Bytes).subspan(item.At,
                                                                                     item.Size),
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

    void ServiceInline(std::uint32_t waitMs) {
        EnetHostShard& shard = *Io.front()->Shard;
        shard.Receive(waitMs, Local);
        std::int64_t nowMs = NowMs();
        Apply(Local, nowMs);
        Core->Update(nowMs);
        // A second round sends the goodbyes of peers dropped in the first.
        for (int round = 0; round < 2; ++round) {
            shard.Queue(Core->TakeOutgoing());
            shard.SendQueued(Local);
            Apply(Local, nowMs);
        }
        shard.Flush();
        Io.front()->Publish();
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
        EnetHostShard& shard = *io.Shard;
        InboundBatch batch;
        std::vector<Outgoing> outgoing;
        auto passStart = std::chrono::steady_clock::now();
        while (!Stopping.load(std::memory_order_relaxed)) {
            std::this_thread::sleep_until(passStart + IO_PASS_INTERVAL);
            pollfd fds[2] = {{shard.Socket(), POLLIN, 0}, {io.Wake, POLLIN, 0}};
            // Sleeping is set before the queue is looked at, so the room
            // thread either sees it and wakes us or queued before we look.
            io.Sleeping.store(true);
            bool queued = false;
            {
                std::lock_guard<std::mutex> lock(io.Mutex);
                queued = !io.Outbound.empty();
            }
            poll(fds, 2, queued ? 0 : IO_IDLE_WAIT_MS);
            io.Sleeping.store(false);
            passStart = std::chrono::steady_clock::now();
            if (fds[1].revents & POLLIN) {
                std::uint64_t count = 0;
                (void)!read(io.Wake, &count, sizeof(count));
            }
            {
                std::lock_guard<std::mutex> lock(io.Mutex);
                outgoing.swap(io.Outbound);
            }
            shard.Queue(outgoing);
            outgoing.clear();
            shard.SendQueued(batch);
            // Sends what was queued, then reads what arrived.
            shard.Receive(0, batch);
            io.Publish();
            if (!batch.IsEmpty()) {
                Push(batch);
            }
        }
    }

    void Distribute(std::vector<Outgoing> messages, std::int64_t nowMs) {
        if (messages.empty()) {
            return;
        }
        std::size_t count = Io.size();
        Parts.resize(count);
        for (Outgoing& out : messages) {
            Parts[(out.To - 1) % count].push_back(std::move(out));
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (Parts[i].empty()) {
                continue;
            }
            IoThread& io = *Io[i];
            {
                std::lock_guard<std::mutex> lock(io.Mutex);
                if (io.Outbound.size() > MAX_QUEUED_MESSAGES) {
                    Shed(Parts[i], i, nowMs);
                }
                if (io.Outbound.empty()) {
                    io.Outbound.swap(Parts[i]);
                } else {
                    std::move(Parts[i].begin(), Parts[i].end(), std::back_inserter(io.Outbound));
                    Parts[i].clear();
                }
            }
            if (io.Sleeping.load()) {
                std::uint64_t one = 1;
                (void)!write(io.Wake, &one, sizeof(one));
            }
        }
    }

    void Shed(std::vector<Outgoing>& part, std::size_t thread, std::int64_t nowMs) {
        std::size_t before = part.size();
        std::erase_if(part, [](const Outgoing& out) { return out.Lane != Channel::Reliable; });
        Shedded += before - part.size();
        if (nowMs - LastShedWarningMs >= 1000) {
            LastShedWarningMs = nowMs;
            Write(LogLevel::Warning,
                  fmt::format("I/O thread {} is behind; {} stream and voice messages dropped so far",
                              thread, Shedded));
        }
    }

    void ServiceThreaded(std::uint32_t waitMs) {
        {
            std::unique_lock<std::mutex> lock(InboundMutex);
            if (Inbound.empty() && waitMs > 0) {
                RoomWaiting = true;
                InboundReady.wait_for(lock, std::chrono::milliseconds(waitMs),
                                      [&] { return !Inbound.empty(); });
                RoomWaiting = false;
            }
            Taken.swap(Inbound);
        }
        std::int64_t nowMs = NowMs();
        for (InboundBatch& batch : Taken) {
            Apply(batch, nowMs);
        }
        Core->Update(nowMs);
        Distribute(Core->TakeOutgoing(), nowMs);
        {
            std::lock_guard<std::mutex> lock(InboundMutex);
            for (InboundBatch& batch : Taken) {
                Spare.push_back(std::move(batch));
            }
        }
        Taken.clear();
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
    auto impl = std::make_unique<Impl>();
    impl->Core = &core;
    impl->Settings = settings;
    impl->Log = std::move(log);
    std::size_t shards = std::max<std::size_t>(1, settings.IoThreads);
    if (settings.IoThreads > 0) {
        auto reserved = ReservePort(address);
        if (!reserved.IsOk()) {
            return cannotListen();
        }
        address.port = reserved.Value();
        if (shards > 1) {
            impl->Addresses = std::make_unique<AddressLimit>(settings.MaxPeersPerAddress);
        }
    }
    // The kernel spreads clients over the shards by their address and port,
    // so each needs its share of the slots with room for an uneven spread
    // (with 4096 connections over 4 shards, 300 slots are ten deviations).
    std::size_t total = std::max<std::size_t>(1, settings.MaxConnections);
    std::size_t slots = std::min<std::size_t>(
        ENET_PROTOCOL_MAXIMUM_PEER_ID, shards == 1 ? total : total / shards + total / 8 + 64);
    for (std::size_t i = 0; i < shards; ++i) {
        auto shard = EnetHostShard::Create(address, settings.IoThreads > 0, slots, settings,
                                           static_cast<ConnectionId>(i + 1),
                                           static_cast<ConnectionId>(shards), impl->Addresses.get());
        if (!shard.IsOk()) {
            return cannotListen();
        }
        auto io = std::make_unique<IoThread>();
        io->Shard = std::move(shard.Value());
        impl->Io.push_back(std::move(io));
    }
    if (settings.IoThreads > 0) {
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
    return _impl->Io.front()->Shard->Port();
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

}  // namespace vellumbra::net
