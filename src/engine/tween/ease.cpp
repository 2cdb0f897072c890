/*
 * Maps a progress t to an eased fraction. Eased pins both ends to exactly 0 and 1, then picks a
 * curve; the power and bounce curves share small helpers, the others are written out in place. The
 * Back curves leave the range 0 to 1 on the way, so callers must not count on a clamped result.
 */
#include "vellumbra/engine/tween/ease.hpp"

#include <cmath>
#include <numbers>

namespace vellumbra::engine {

namespace {

constexpr float PI = std::numbers::pi_v<float>;
// The usual overshoot of the Back curves: about 10 % past the end.
constexpr float BACK = 1.70158f;
constexpr float BACK_IN_OUT = BACK * 1.525f;

// Four parabolas of equal steepness, shifted so that they meet at height 1. At t = 1 / 2.75 the
// first gives 7.5625 / 7.5625 = 1 and the second 7.5625 * (0.5 / 2.75)^2 + 0.75 = 0.25 + 0.75 = 1.
float OutBounce(float t) {
    constexpr float SCALE = 7.5625f;
    constexpr float SPAN = 2.75f;
    if (t < 1.0f / SPAN) {
        return SCALE * t * t;
    }
    if (t < 2.0f / SPAN) {
        t -= 1.5f / SPAN;
        return SCALE * t * t + 0.75f;
    }
    if (t < 2.5f / SPAN) {
        t -= 2.25f / SPAN;
        return SCALE * t * t + 0.9375f;
    }
    t -= 2.625f / SPAN;
    return SCALE * t * t + 0.984375f;
}

float Power(float t, int n) {
    float result = 1.0f;
    for (int i = 0; i < n; ++i) {
        result *= t;
    }
    return result;
}

float In(float t, int n) {
    return Power(t, n);
}
float Out(float t, int n) {
    return 1.0f - Power(1.0f - t, n);
}
// The factor 2^(n - 1) makes the halves meet: for n = 3 and t = 0.5 the left one gives 4 * 0.125 =
// 0.5, the right one 1 - 1 / 2 = 0.5.
float InOut(float t, int n) {
    return t < 0.5f ? Power(2.0f, n - 1) * Power(t, n) : 1.0f - Power(2.0f - 2.0f * t, n) / 2.0f;
}

}  // namespace

float Eased(Ease ease, float t) {
    // Also catches NaN, which compares false both ways.
    if (!(t > 0.0f)) {
        return 0.0f;
    }
    if (t >= 1.0f) {
        return 1.0f;
    }
    switch (ease) {
        case Ease::Linear:
            return t;
        case Ease::InQuad:
            return In(t, 2);
        case Ease::OutQuad:
            return Out(t, 2);
        case Ease::InOutQuad:
            return InOut(t, 2);
        case Ease::InCubic:
            return In(t, 3);
        case Ease::OutCubic:
            return Out(t, 3);
        case Ease::InOutCubic:
            return InOut(t, 3);
        case Ease::InQuart:
            return In(t, 4);
        case Ease::OutQuart:
            return Out(t, 4);
        case Ease::InOutQuart:
            return InOut(t, 4);
        case Ease::InSine:
            return 1.0f - std::cos(t * PI / 2.0f);
        case Ease::OutSine:
            return std::sin(t * PI / 2.0f);
        case Ease::InOutSine:
            return (1.0f - std::cos(PI * t)) / 2.0f;
        case Ease::InExpo:
            // At t = 0 this would give 2^-10 rather than 0; the early return above supplies the
            // exact end.
            return std::exp2(10.0f * t - 10.0f);
        case Ease::OutExpo:
            return 1.0f - std::exp2(-10.0f * t);
        case Ease::InOutExpo:
            return t < 0.5f ? std::exp2(20.0f * t - 10.0f) / 2.0f
                            : (2.0f - std::exp2(-20.0f * t + 10.0f)) / 2.0f;
        case Ease::InBack:
            return (BACK + 1.0f) * t * t * t - BACK * t * t;
        case Ease::OutBack: {
            const float u = t - 1.0f;
            return 1.0f + (BACK + 1.0f) * u * u * u + BACK * u * u;
        }
        case Ease::InOutBack: {
            const float u = 2.0f * t;
            return t < 0.5f ? u * u * ((BACK_IN_OUT + 1.0f) * u - BACK_IN_OUT) / 2.0f
                            : ((u - 2.0f) * (u - 2.0f) *
                                   ((BACK_IN_OUT + 1.0f) * (u - 2.0f) + BACK_IN_OUT) +
                               2.0f) /
                                  2.0f;
        }
        case Ease::InBounce:
            return 1.0f - OutBounce(1.0f - t);
        case Ease::OutBounce:
            return OutBounce(t);
        case Ease::InOutBounce:
            return t < 0.5f ? (1.0f - OutBounce(1.0f - 2.0f * t)) / 2.0f
                            : (1.0f + OutBounce(2.0f * t - 1.0f)) / 2.0f;
    }
    // Reached when no case matches; progress then stays linear.
    return t;
}

}  // namespace vellumbra::engine
