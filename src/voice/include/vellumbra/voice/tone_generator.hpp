#pragma once

#include <span>

namespace vellumbra::voice {

// A sine tone at a fixed frequency and peak level, continuous across calls so
// consecutive frames join without clicks.
class ToneGenerator {
public:
    // `frequency` in Hz, `level` the peak amplitude in [0, 1].
    ToneGenerator(float frequency, float level, int sampleRate);

    void Fill(std::span<float> out);

    float Frequency() const { return _frequency; }
    float Level() const { return _level; }

private:
    float _frequency;
    float _level;
    double _phase = 0.0;
    double _step;
};

// The frame's root-mean-square level in dB relative to full scale; -120 for
// silence or an empty frame.
float LevelDbfs(std::span<const float> samples);

}  // namespace vellumbra::voice
