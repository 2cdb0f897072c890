#include "vellumbra/voice/voice_mixer.hpp"

#include <algorithm>
#include <cmath>

#include "vellumbra/voice/voice_frame.hpp"

namespace vellumbra::voice {

namespace {

// The gain closes this share of its gap to 1 each sample: about 50 ms to
// recover at 48 kHz.
constexpr float RELEASE = 1.0f / (0.05f * VOICE_SAMPLE_RATE);

}  // namespace

void VoiceMixer::Begin(std::span<float> out) {
    std::fill(out.begin(), out.end(), 0.0f);
}

void VoiceMixer::Add(std::span<const float> frame, std::span<float> out) {
    const std::size_t count = std::min(frame.size(), out.size());
    for (std::size_t i = 0; i < count; ++i) {
        out[i] += frame[i];
    }
}

void VoiceMixer::End(std::span<float> out) {
    for (float& sample : out) {
        if (!std::isfinite(sample)) {
            sample = 0.0f;
        }
        _gain += (1.0f - _gain) * RELEASE;
        const float magnitude = std::abs(sample) * _gain;
        if (magnitude > LIMIT) {
            _gain = LIMIT / std::abs(sample);
        }
        sample *= _gain;
    }
}

}  // namespace vellumbra::voice
