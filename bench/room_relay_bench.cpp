// The room thread's share of relaying poses at the load benchmark's size
// (2,000 peers in 250 rooms of 8, each with its avatar): one round is every
// peer's pose handled and its 7 copies taken for the I/O threads, as the
// server does for 10 Hz streams every 100 ms.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <vellumbra/net/limits.hpp>
#include <vellumbra/net/server/server_core.hpp>

namespace {

using namespace vellumbra;

constexpr int PEERS = 2000;
constexpr int ROOM_SIZE = 8;

// Peer numbers in a room count from 1 in the order of joining; the first
// creates the room.
std::uint32_t AvatarOf(int peer) {
    return static_cast<std::uint32_t>(peer / (PEERS / ROOM_SIZE) + 1) * net::OBJECT_IDS_PER_PEER +
           1;
}

void BM_RelayPoses(benchmark::State& state) {
    net::ServerSettings settings;
    settings.MaxConnections = PEERS;
    net::ServerCore core(settings);
    for (int i = 0; i < PEERS; ++i) {
        auto id = static_cast<net::ConnectionId>(i + 1);
        std::string room = fmt::format("load-{}", i % (PEERS / ROOM_SIZE));
        std::string nickname = fmt::format("bot{}_000", i);
        core.Open(id, 0);
        core.Handle(id, net::Hello{"vellumbra", "1.0"}, 0, 0);
        if (i < PEERS / ROOM_SIZE) {
            core.Handle(id, net::CreateRoom{room, {}, nickname}, 0, 0);
        } else {
            core.Handle(id, net::JoinRoom{room, nickname}, 0, 0);
        }
        net::CreateObject avatar;
        avatar.ObjectId = AvatarOf(i);
        avatar.Template = "AvatarPlayer";
        core.Handle(id, avatar, 0, 0);
    }
    std::vector<net::Outgoing> out;
    core.TakeOutgoing(out);
    out.clear();
    std::vector<net::ClientMessage> poses;
    for (int i = 0; i < PEERS; ++i) {
        auto f = static_cast<float>(i);
        poses.emplace_back(net::WriteStream{
            AvatarOf(i),
            {net::Value(glm::vec3(f, 1.5f, -f)), net::Value(glm::quat(1.0f, 0.0f, 0.0f, 0.0f)),
             net::Value(std::int32_t{i})}});
    }
    // A round every 100 ms of the server's clock keeps every peer within its
    // message rate.
    std::int64_t nowMs = 1000;
    std::size_t relayed = 0;
    for (auto _ : state) {
        nowMs += 100;
        for (int i = 0; i < PEERS; ++i) {
            core.Handle(static_cast<net::ConnectionId>(i + 1), poses[static_cast<std::size_t>(i)],
                        40, nowMs);
        }
        core.TakeOutgoing(out);
        relayed += out.size();
        out.clear();
    }
    if (relayed != static_cast<std::size_t>(state.iterations()) * PEERS * (ROOM_SIZE - 1)) {
        state.SkipWithError("not every pose reached its 7 room-mates");
    }
    state.counters["relayed_per_s"] =
        benchmark::Counter(static_cast<double>(relayed), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RelayPoses)->Unit(benchmark::kMicrosecond);

}  // namespace
