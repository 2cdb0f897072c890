#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace vellumbra::net {

// A count that one thread raises and any thread reads. Relaxed order: a
// reader sees some recent value, never a torn one, and the writer never
// waits. Two writers would lose counts; every counter here is raised only on
// the room thread.
class Counter {
public:
    void Add(std::uint64_t amount = 1) {
        _value.store(_value.load(std::memory_order_relaxed) + amount, std::memory_order_relaxed);
    }
    std::uint64_t Value() const { return _value.load(std::memory_order_relaxed); }

private:
    std::atomic<std::uint64_t> _value{0};
};

// A distribution of whole-number observations over fixed upper bounds (the
// last bucket takes everything above), raised by one thread as Counter is.
class Histogram {
public:
    static constexpr std::size_t MAX_BOUNDS = 16;
    explicit Histogram(std::initializer_list<std::uint64_t> upperBounds);

    void Observe(std::uint64_t value);

    // The bounds in ascending order; Cumulative(i) counts observations <= bound i.
    const std::vector<std::uint64_t>& Bounds() const { return _bounds; }
    std::uint64_t Cumulative(std::size_t bound) const;
    std::uint64_t Count() const { return _count.Value(); }
    std::uint64_t Sum() const { return _sum.Value(); }

private:
    std::vector<std::uint64_t> _bounds;
    std::array<Counter, MAX_BOUNDS + 1> _buckets;
    Counter _count;
    Counter _sum;
};

// What the room server counts as it runs, for the operator's metrics. The
// server's owner creates it and hands it to the core and the transport; it
// must outlive both. Arrays are indexed by message kind (KindOf).
struct ServerMetrics {
    std::array<Counter, 256> MessagesIn;
    std::array<Counter, 256> BytesIn;
    std::array<Counter, 256> MessagesOut;
    std::array<Counter, 256> BytesOut;
    Counter MalformedMessages;
    // Indexed by RefusalCode and DisconnectCause.
    std::array<Counter, 256> Refusals;
    std::array<Counter, 256> Disconnects;
    Counter VoiceRelayed;
    Counter VoiceDropped;
    Counter StreamsDropped;
    // Room-thread passes, in microseconds of work (waiting excluded).
    Histogram PassMicros{{50, 100, 250, 500, 1000, 2500, 5000, 10000, 25000, 50000, 100000}};
    // Messages already waiting for an I/O thread when the room thread hands
    // it more, once per thread and pass.
    Histogram HandOverDepth{{0, 16, 64, 256, 1024, 4096, 16384, 65536}};
};

}  // namespace vellumbra::net
