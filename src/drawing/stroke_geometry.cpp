/*
 * Reshapes a list of points without keeping any state. SimplifyStroke returns a subset of its
 * input, and SmoothStroke returns its whole input with curve points put in the wide gaps. Run in
 * that order, the first opens up the gaps that the second fills, so a long stroke ends with fairly
 * even spacing.
 */
#include "drawing/stroke_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vellumbra {

namespace {

using engine::Vector3;

float DistanceToSegment(const Vector3& point, const Vector3& start, const Vector3& end) {
    const Vector3 chord = end - start;
    const float lengthSquared = glm::dot(chord, chord);
    // Start and end coincide, as in a closed loop; dividing by the squared length would give no
    // usable number.
    if (lengthSquared <= 0.0f) {
        return glm::length(point - start);
    }
    // The clamp measures to the segment, not to the endless line. For a segment from 0 to 1 on the
    // x axis and a point at x = 2, t is 2, clamped to 1, and the distance is 1 instead of 0, so a
    // stroke that doubles back keeps its turning point.
    const float t = std::clamp(glm::dot(point - start, chord) / lengthSquared, 0.0f, 1.0f);
    return glm::length(point - (start + chord * t));
}

}  // namespace

std::vector<Vector3> SimplifyStroke(const std::vector<Vector3>& points, float tolerance) {
    if (points.size() < 3) {
        return points;
    }
    std::vector<bool> keep(points.size(), false);
    keep.front() = keep.back() = true;
    // Spans still to split, as an explicit stack.
    std::vector<std::pair<std::size_t, std::size_t>> spans{{0, points.size() - 1}};
    while (!spans.empty()) {
        auto [first, last] = spans.back();
        spans.pop_back();
        float farthest = 0.0f;
        std::size_t index = first;
        for (std::size_t i = first + 1; i < last; ++i) {
            const float distance = DistanceToSegment(points[i], points[first], points[last]);
            if (distance > farthest) {
                farthest = distance;
                index = i;
            }
        }
        // The index test keeps the loop finite: with a negative tolerance and no point off the
        // chord, the same span would be pushed again forever.
        if (index != first && farthest > tolerance) {
            keep[index] = true;
            spans.emplace_back(first, index);
            spans.emplace_back(index, last);
        }
    }
    // Read back by index, so the order in which spans were split does not affect the result.
    std::vector<Vector3> kept;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (keep[i]) {
            kept.push_back(points[i]);
        }
    }
    return kept;
}

std::vector<Vector3> SmoothStroke(const std::vector<Vector3>& points, float segmentLength,
                                  SmoothingLimits limits) {
    if (points.size() < 2 || !std::isfinite(segmentLength) || segmentLength <= 0.0f) {
        return points;
    }
    const std::size_t count = points.size();
    // The tangent per unit of parameter at each point.
    auto tangent = [&](std::size_t i) {
        if (i == 0) {
            return points[1] - points[0];
        }
        if (i == count - 1) {
            return points[i] - points[i - 1];
        }
        return (points[i + 1] - points[i - 1]) * 0.5f;
    };
    std::vector<Vector3> smoothed;
    smoothed.reserve(std::min(limits.MaxPoints, count * 2));
    for (std::size_t i = 0; i < count; ++i) {
        smoothed.push_back(points[i]);
        if (i + 1 == count) {
            break;
        }
        // How many segment lengths fit in the gap. A gap of 0.055 at length 0.01 gives 5.5, so 4
        // points go in, at t = 0.2, 0.4, 0.6 and 0.8.
        const float steps = glm::length(points[i + 1] - points[i]) / segmentLength;
        if (!std::isfinite(steps) || steps < 2.0f) {
            continue;
        }
        // Room for every original point still to come, then the caps.
        const std::size_t remaining = count - i - 1;
        // Compared before subtracting because the sizes are unsigned and would wrap. With a limit
        // of 10, 1 point written and 2 to come, 7 may be inserted.
        const std::size_t budget = limits.MaxPoints > smoothed.size() + remaining
                                       ? limits.MaxPoints - smoothed.size() - remaining
                                       : 0;
        // The cap keeps the cast in range, and steps is at least 2 here, so taking 1 off cannot
        // wrap.
        const std::size_t wanted = static_cast<std::size_t>(std::min(steps, 1.0e9f)) - 1;
        const std::size_t inserted = std::min({wanted, limits.MaxPerSegment, budget});
        if (inserted == 0) {
            continue;
        }
        // Taken from the capped number, so that fewer points are still spread evenly over the
        // whole gap.
        const std::size_t n = inserted + 1;
        const Vector3 p0 = points[i];
        const Vector3 p1 = points[i + 1];
        const Vector3 m0 = tangent(i);
        const Vector3 m1 = tangent(i + 1);
        for (std::size_t k = 1; k < n; ++k) {
            const float t = static_cast<float>(k) / static_cast<float>(n);
            const float t2 = t * t;
            const float t3 = t2 * t;
            // The weights give p0 at t = 0 and p1 at t = 1; halfway they are 0.5 for each point,
            // 0.125 for m0 and -0.125 for m1.
            smoothed.push_back(p0 * (2 * t3 - 3 * t2 + 1) + m0 * (t3 - 2 * t2 + t) +
                               p1 * (-2 * t3 + 3 * t2) + m1 * (t3 - t2));
        }
    }
    return smoothed;
}

}  // namespace vellumbra
