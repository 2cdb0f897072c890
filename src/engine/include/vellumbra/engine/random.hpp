#pragma once

#include <cstdint>
#include <cmath>
#include <random>

namespace vellumbra::engine {

// The device's one random source. Seeded, so a test run repeats exactly.
class Random {
public:
    explicit Random(std::uint64_t seed = 0) : _engine(seed) {}
    void Seed(std::uint64_t seed) { _engine.seed(seed); }

    // An integer in [min, max), or min when the range is empty.
    int Range(int min, int max) {
        if (max <= min) {
            return min;
        }
        return std::uniform_int_distribution<int>(min, max - 1)(_engine);
    }
    // A float in [min, max].
    float Range(float min, float max) {
        if (max <= min) {
            return min;
        }
        return std::uniform_real_distribution<float>(min, std::nextafter(max, max + 1.0f))(_engine);
    }
    // A float in [0, 1].
    float Value() { return Range(0.0f, 1.0f); }
    std::uint64_t Next() { return _engine(); }

private:
    std::mt19937_64 _engine;
};

}  // namespace vellumbra::engine
