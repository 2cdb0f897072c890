#pragma once

// What the room benchmarks share: a server that lets one peer stand in for
// many, and the loops that time one observer's state stream.

#include <benchmark/benchmark.h>

#include <cstddef>

#include "platform/room.hpp"
#include "vellumbra/net/transport/local_network.hpp"

namespace vellumbra::bench {

// The server's message budget raised: one peer stands in for many, and at 100
// writes a second its streams alone would exceed one peer's allowance.
inline net::ServerSettings GenerousServerSettings() {
    net::ServerSettings settings;
    settings.MessagesPerSecond = 1e6;
    settings.MessageBurst = 1e6;
    return settings;
}

// Times `observer` writing its stream update into a reused array; returns the
// values of the last update.
template <class Observer>
net::ValueArray TimeStreamWrite(benchmark::State& state, Observer& observer,
                                std::size_t expectedValues) {
    net::ValueArray values;
    values.reserve(expectedValues);
    for (auto _ : state) {
        values.clear();
        net::StreamWriter writer(values);
        observer.OnWriteStream(writer);
        benchmark::DoNotOptimize(values.data());
    }
    return values;
}

// Times `observer` reading back an update it wrote itself; `applied` returns
// what the read changed, so that the read is not optimised away.
template <class Observer, class Applied>
void TimeStreamRead(benchmark::State& state, Observer& observer, Applied applied) {
    net::ValueArray values;
    net::StreamWriter writer(values);
    observer.OnWriteStream(writer);
    for (auto _ : state) {
        net::StreamReader reader(values, 2);
        observer.OnReadStream(reader);
        benchmark::DoNotOptimize(applied());
    }
}

}  // namespace vellumbra::bench
