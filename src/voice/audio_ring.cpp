/*
 * Passes samples through a circular buffer using two running counters. Each side stores only its
 * own counter and loads the other's with acquire, pairing with the release store that follows the
 * copying.
 */
#include "vellumbra/voice/audio_ring.hpp"

#include <algorithm>
#include <bit>

namespace vellumbra::voice {

// A power-of-two size lets a mask replace the modulo: 1000 becomes 1024 slots with mask 1023.
AudioRing::AudioRing(std::size_t capacity)
    : _samples(std::make_unique<float[]>(std::bit_ceil(std::max<std::size_t>(capacity, 2)))),
      _mask(std::bit_ceil(std::max<std::size_t>(capacity, 2)) - 1) {}

std::size_t AudioRing::Write(std::span<const float> samples) {
    const std::size_t written = _written.load(std::memory_order_relaxed);
    const std::size_t read = _read.load(std::memory_order_acquire);
    // Unsigned subtraction keeps the fill right even after the counters wrap around.
    const std::size_t count = std::min(samples.size(), Capacity() - (written - read));
    for (std::size_t i = 0; i < count; ++i) {
        _samples[(written + i) & _mask] = samples[i];
    }
    // Release: the reader sees the samples before the new count.
    _written.store(written + count, std::memory_order_release);
    return count;
}

std::size_t AudioRing::Read(std::span<float> out) {
    const std::size_t read = _read.load(std::memory_order_relaxed);
    const std::size_t written = _written.load(std::memory_order_acquire);
    const std::size_t count = std::min(out.size(), written - read);
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = _samples[(read + i) & _mask];
    }
    // Published only after the copy, or the writer could overwrite samples still being read.
    _read.store(read + count, std::memory_order_release);
    return count;
}

std::size_t AudioRing::Available() const {
    return _written.load(std::memory_order_acquire) - _read.load(std::memory_order_acquire);
}

}  // namespace vellumbra::voice
