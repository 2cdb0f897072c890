#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <span>

namespace vellumbra::voice {

// Samples handed between exactly one writer thread and one reader thread (the
// main thread and an audio device's callback) without locks or allocation
// after construction. Capacity is fixed; a write that does not fit writes only
// what fits.
class AudioRing {
public:
    // `capacity` is rounded up to a power of two.
    explicit AudioRing(std::size_t capacity);

    // Writer side; returns how many samples were written.
    std::size_t Write(std::span<const float> samples);
    // Reader side; returns how many samples were read, the rest of `out`
    // untouched.
    std::size_t Read(std::span<float> out);

    // Samples waiting to be read; exact on the reader, a lower bound of free
    // room on the writer.
    std::size_t Available() const;
    std::size_t Capacity() const { return _mask + 1; }

private:
    std::unique_ptr<float[]> _samples;
    std::size_t _mask;
    // Counts only grow; their difference is the fill.
    std::atomic<std::size_t> _written{0};
    std::atomic<std::size_t> _read{0};
};

}  // namespace vellumbra::voice
