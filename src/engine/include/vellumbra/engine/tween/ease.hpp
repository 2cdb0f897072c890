#pragma once

namespace vellumbra::engine {

// Easing curves: how far along (0 to 1) an animation is at a given fraction
// of its duration. "In" starts slowly, "Out" ends slowly, "InOut" does both.
// Back overshoots (In: below 0 first, Out: past 1 before settling), Bounce
// rebounds at its end (Out) or start (In).
enum class Ease {
    Linear,
    InQuad,
    OutQuad,
    InOutQuad,
    InCubic,
    OutCubic,
    InOutCubic,
    InQuart,
    OutQuart,
    InOutQuart,
    InSine,
    OutSine,
    InOutSine,
    InExpo,
    OutExpo,
    InOutExpo,
    InBack,
    OutBack,
    InOutBack,
    InBounce,
    OutBounce,
    InOutBounce,
};

// The curve's value at fraction t of the duration. t is clamped to [0, 1]; the
// result is exactly 0 at t = 0 and exactly 1 at t = 1, and may leave [0, 1] in
// between only for the Back curves.
float Eased(Ease ease, float t);

}  // namespace vellumbra::engine
