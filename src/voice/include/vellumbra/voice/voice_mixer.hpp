#pragma once

#include <span>

namespace vellumbra::voice {

// Sums the speakers' frames into one output and keeps the sum within
// LIMIT: a peak limiter that lowers its gain at once on a sample that would
// go over and lets it recover over about 50 ms, so loud speakers together
// neither clip nor click.
class VoiceMixer {
public:
    static constexpr float LIMIT = 0.98f;

    // Clears `out`, the frame being built.
    void Begin(std::span<float> out);
    // Adds one speaker's frame (the same length as `out`).
    void Add(std::span<const float> frame, std::span<float> out);
    // Applies the limiter to the sum.
    void End(std::span<float> out);

    float Gain() const { return _gain; }

private:
    float _gain = 1.0f;
};

}  // namespace vellumbra::voice
