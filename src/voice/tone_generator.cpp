/*
 * Synthesises a sine tone and measures the loudness of a block of samples. Fill carries its phase
 * over from call to call, so consecutive buffers join without a click.
 */
#include "vellumbra/voice/tone_generator.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vellumbra::voice {

ToneGenerator::ToneGenerator(float frequency, float level, int sampleRate)
    : _frequency(frequency),
      _level(std::clamp(level, 0.0f, 1.0f)),
      _step(2.0 * std::numbers::pi * frequency / sampleRate) {}

void ToneGenerator::Fill(std::span<float> out) {
    for (float& sample : out) {
        sample = _level * static_cast<float>(std::sin(_phase));
        // Kept small so the phase does not lose precision over hours.
        _phase = std::fmod(_phase + _step, 2.0 * std::numbers::pi);
    }
}

float LevelDbfs(std::span<const float> samples) {
    constexpr float SILENCE_DB = -120.0f;
    if (samples.empty()) {
        return SILENCE_DB;
    }
    double sum = 0.0;
    for (float s : samples) {
        sum += double(s) * s;
    }
    // RMS, not peak: a full-scale sine has an RMS of about 0.707 and reads about -3 dB, and an RMS
    // of 0.1 reads -20 dB.
    const double rms = std::sqrt(sum / samples.size());
    // Keeps zero out of log10; 1e-6 is where the formula reaches -120 dB.
    if (rms <= 1e-6) {
        return SILENCE_DB;
    }
    return std::max(SILENCE_DB, static_cast<float>(20.0 * std::log10(rms)));
}

}  // namespace vellumbra::voice
