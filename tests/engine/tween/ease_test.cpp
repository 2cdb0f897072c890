/*
 * Checks the easing function, which maps a progress from 0 to 1 onto a curve, at its ends, at
 * chosen points between them and for symmetry. Every listed curve must hit 0 and 1 exactly, while
 * values in between are compared within a small tolerance.
 */
#include "vellumbra/engine/tween/ease.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vellumbra::engine {
namespace {

// Kept by hand: a curve that is not listed here is left out of the end-point test.
constexpr Ease ALL_EASES[] = {
    Ease::Linear,    Ease::InQuad,      Ease::OutQuad,   Ease::InOutQuad, Ease::InCubic,
    Ease::OutCubic,  Ease::InOutCubic,  Ease::InQuart,   Ease::OutQuart,  Ease::InOutQuart,
    Ease::InSine,    Ease::OutSine,     Ease::InOutSine, Ease::InExpo,    Ease::OutExpo,
    Ease::InOutExpo, Ease::InBack,      Ease::OutBack,   Ease::InOutBack, Ease::InBounce,
    Ease::OutBounce, Ease::InOutBounce,
};

TEST(EaseTest, EveryCurveStartsAtZeroAndEndsAtOneExactly) {
    for (Ease ease : ALL_EASES) {
        SCOPED_TRACE(static_cast<int>(ease));
        EXPECT_EQ(Eased(ease, 0.0f), 0.0f);
        EXPECT_EQ(Eased(ease, 1.0f), 1.0f);
        EXPECT_EQ(Eased(ease, -0.5f), 0.0f) << "clamped below";
        EXPECT_EQ(Eased(ease, 1.5f), 1.0f) << "clamped above";
        // NaN needs its own check because its comparisons are false, so an ordinary clamp to 0 and
        // 1 would let it through.
        EXPECT_EQ(Eased(ease, std::numeric_limits<float>::quiet_NaN()), 0.0f);
        // Continuous at both ends: no jump on the first or last step.
        EXPECT_NEAR(Eased(ease, 1e-4f), 0.0f, 0.01f);
        EXPECT_NEAR(Eased(ease, 1.0f - 1e-4f), 1.0f, 0.01f);
    }
}

struct EaseCase {
    Ease Curve;
    float T;
    float Expected;
};

TEST(EaseTest, ValuesBetweenTheEnds) {
    const float halfSine = 1.0f - std::sqrt(0.5f);  // 1 - cos(45 degrees)
    // The figures follow from the formulas. OutQuad at 0.25 is 1 - 0.75 * 0.75 = 0.4375, and
    // InOutQuart at 0.25 is 8 * 0.25^4 = 0.03125. InExpo at 0.5 is 2^-5. InBack at 0.5 is 2.70158
    // * 0.125 - 1.70158 * 0.25 = -0.0876975, so the Back curves leave the range from 0 to 1.
    const EaseCase cases[] = {
        {Ease::Linear, 0.25f, 0.25f},
        {Ease::Linear, 0.5f, 0.5f},
        {Ease::InQuad, 0.5f, 0.25f},
        {Ease::OutQuad, 0.5f, 0.75f},
        {Ease::OutQuad, 0.25f, 0.4375f},
        {Ease::InOutQuad, 0.25f, 0.125f},
        {Ease::InOutQuad, 0.5f, 0.5f},
        {Ease::InOutQuad, 0.75f, 0.875f},
        {Ease::InCubic, 0.5f, 0.125f},
        {Ease::OutCubic, 0.5f, 0.875f},
        {Ease::InOutCubic, 0.25f, 0.0625f},
        {Ease::InOutCubic, 0.75f, 0.9375f},
        {Ease::InQuart, 0.5f, 0.0625f},
        {Ease::OutQuart, 0.5f, 0.9375f},
        {Ease::InOutQuart, 0.25f, 0.03125f},
        {Ease::InSine, 0.5f, halfSine},
        {Ease::OutSine, 0.5f, std::sqrt(0.5f)},
        {Ease::InOutSine, 0.25f, halfSine / 2.0f},
        {Ease::InOutSine, 0.5f, 0.5f},
        {Ease::InExpo, 0.5f, 0.03125f},
        {Ease::OutExpo, 0.5f, 0.96875f},
        {Ease::InOutExpo, 0.5f, 0.5f},
        {Ease::InBack, 0.5f, -0.0876975f},
        {Ease::OutBack, 0.5f, 1.0876975f},
        {Ease::InOutBack, 0.5f, 0.5f},
        {Ease::OutBounce, 0.5f, 0.765625f},
        {Ease::OutBounce, 0.25f, 0.47265625f},
        {Ease::InBounce, 0.5f, 0.234375f},
        {Ease::InOutBounce, 0.5f, 0.5f},
    };
    for (const EaseCase& c : cases) {
        EXPECT_NEAR(Eased(c.Curve, c.T), c.Expected, 1e-5f)
            << "curve " << static_cast<int>(c.Curve) << " at " << c.T;
    }
}

TEST(EaseTest, InAndOutCurvesMirrorEachOther) {
    // Each Out curve is its In curve turned by half a turn: In(t) = 1 - Out(1 - t). For the Quad
    // pair at 0.3, In gives 0.09 and Out(0.7) gives 0.91, which add up to 1.
    const Ease pairs[][2] = {{Ease::InQuad, Ease::OutQuad},    {Ease::InCubic, Ease::OutCubic},
                             {Ease::InQuart, Ease::OutQuart},  {Ease::InSine, Ease::OutSine},
                             {Ease::InExpo, Ease::OutExpo},    {Ease::InBack, Ease::OutBack},
                             {Ease::InBounce, Ease::OutBounce}};
    for (const auto& pair : pairs) {
        for (float t : {0.1f, 0.3f, 0.6f, 0.9f}) {
            EXPECT_NEAR(Eased(pair[0], t), 1.0f - Eased(pair[1], 1.0f - t), 1e-5f)
                << "curves " << static_cast<int>(pair[0]) << " at " << t;
        }
    }
}

}  // namespace
}  // namespace vellumbra::engine
