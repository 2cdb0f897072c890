// What the admin listener costs at the load benchmark's size (2,000 peers in
// 250 rooms of 8): the room thread's snapshot a second, and each poll's
// /api/rooms and /metrics answers, made on the listener's threads.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <vellumbra/net/server/server_core.hpp>

#include "server/admin/admin_board.hpp"
#include "server/admin/metrics_text.hpp"
#include "server/admin/rooms_json.hpp"

namespace {

using namespace vellumbra;

// Fills a server core with joined peers, then times taking its snapshot, turning a snapshot into
// the rooms JSON text, and formatting the metrics text. Each benchmark builds its own metrics and
// core before its timed loop, so filling the rooms is not measured. The two answer benchmarks take
// one snapshot up front and reuse it in every iteration, so their times leave out the snapshot's
// cost.
constexpr int PEERS = 2000;
constexpr int ROOM_SIZE = 8;

// A core holding the benchmark's rooms, every peer joined.
std::unique_ptr<net::ServerCore> LoadedCore(net::ServerMetrics& metrics) {
    net::ServerSettings settings;
    settings.MaxConnections = PEERS;
    auto core = std::make_unique<net::ServerCore>(settings);
    // The core gets only the address, so each benchmark declares its metrics before the core,
    // which makes them outlive it.
    core->SetMetrics(&metrics);
    for (int i = 0; i < PEERS; ++i) {
        auto id = static_cast<net::ConnectionId>(i + 1);
        // PEERS / ROOM_SIZE is 250, so peer 0 creates load-0 and peers 250, 500 and so on up to
        // 1750 join it, 8 in all. The first 250 peers create one room each, so a room exists
        // before anyone joins it.
        std::string room = fmt::format("load-{}", i % (PEERS / ROOM_SIZE));
        std::string nickname = fmt::format("bot{}_000", i);
        core->Open(id, 0);
        core->Handle(id, net::Hello{"vellumbra", "1.0"}, 0, 0);
        if (i < PEERS / ROOM_SIZE) {
            core->Handle(id, net::CreateRoom{room, {}, nickname}, 0, 0);
        } else {
            core->Handle(id, net::JoinRoom{room, nickname}, 0, 0);
        }
    }
    core->TakeOutgoing();
    return core;
}

void BM_Snapshot(benchmark::State& state) {
    net::ServerMetrics metrics;
    auto core = LoadedCore(metrics);
    for (auto _ : state) {
        benchmark::DoNotOptimize(core->Snapshot(0));
    }
}
BENCHMARK(BM_Snapshot)->Unit(benchmark::kMicrosecond);

void BM_RoomsAnswer(benchmark::State& state) {
    net::ServerMetrics metrics;
    auto core = LoadedCore(metrics);
    admin::AdminView view;
    view.Server = core->Snapshot(0);
    view.PublishedAt = std::chrono::steady_clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(admin::RoomsJson(view).dump());
    }
}
BENCHMARK(BM_RoomsAnswer)->Unit(benchmark::kMicrosecond);

void BM_MetricsAnswer(benchmark::State& state) {
    net::ServerMetrics metrics;
    auto core = LoadedCore(metrics);
    admin::AdminView view;
    view.Server = core->Snapshot(0);
    for (auto _ : state) {
        // The process usage is read afresh in each iteration, so its cost is part of the measured
        // time.
        benchmark::DoNotOptimize(admin::FormatMetrics(metrics, &view, admin::ReadProcessUsage()));
    }
}
BENCHMARK(BM_MetricsAnswer)->Unit(benchmark::kMicrosecond);

}  // namespace
