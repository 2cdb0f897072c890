#pragma once

#include <cstddef>
#include <vector>

#include "platform/engine.hpp"

namespace vellumbra {

// The end-of-stroke reshaping of a drawn line, run once per stroke on every
// peer: the simplification drops points that add no shape, the smoothing puts
// points back along a curve through the survivors.

// Ramer-Douglas-Peucker: keeps the end points and every point farther than
// `tolerance` from the chord of its span, in order. Runs without recursion,
// so a stroke of any length takes no stack.
std::vector<engine::Vector3> SimplifyStroke(const std::vector<engine::Vector3>& points,
                                            float tolerance);

// Bounds of the smoothing: however far apart two points lie, a segment gets
// at most `MaxPerSegment` inserted points, and the stroke at most `MaxPoints`
// points in all (the input's own points always stay).
struct SmoothingLimits {
    std::size_t MaxPerSegment = 256;
    std::size_t MaxPoints = 65536;
};

// Each point, then, for a segment of length d with n = floor(d / s) >= 2, the
// n - 1 values at parameters i + k/n of a cubic Hermite curve through the
// points (Catmull-Rom tangents inside, the one-sided slope to the only
// neighbour at the two ends). A segment shorter than 2s gets nothing in
// between; s <= 0 or not finite leaves the points as they are.
std::vector<engine::Vector3> SmoothStroke(const std::vector<engine::Vector3>& points,
                                          float segmentLength, SmoothingLimits limits = {});

}  // namespace vellumbra
