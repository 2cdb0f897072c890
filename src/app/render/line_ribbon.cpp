/*
 * Turns a world-space line into triangles that face the eye, appended to two parallel lists so
 * that each position has its colour. AppendLineRibbon first works out a left and a right edge
 * point and a tint per line point, then joins neighbouring ones with two triangles; a single point
 * goes to AppendDot instead. The result depends on the eye's position, so it has to be built again
 * when the eye moves.
 */
#include "app/render/line_ribbon.hpp"

#include <algorithm>
#include <iterator>

namespace vellumbra::app {

namespace {

using engine::Vector3;
using engine::Vector4;

void AppendDot(const Vector3& centre, float width, const Vector4& color, const Vector3& eye,
               std::vector<Vector3>& positions, std::vector<Vector4>& colors) {
    Vector3 toEye = eye - centre;
    const float distance = glm::length(toEye);
    // An eye on the centre gives no direction; a fixed one avoids dividing by zero.
    toEye = distance > 1e-9f ? toEye / distance : Vector3(0.0f, 0.0f, -1.0f);
    // Any up that is not along the view: the world's, or its X when looking straight down.
    const Vector3 up =
        std::abs(toEye.y) > 0.99f ? Vector3(1.0f, 0.0f, 0.0f) : Vector3(0.0f, 1.0f, 0.0f);
    const Vector3 side = glm::normalize(glm::cross(up, toEye)) * (0.5f * width);
    const Vector3 rise = glm::normalize(glm::cross(toEye, side)) * (0.5f * width);
    const Vector3 quad[6] = {centre - side - rise, centre + side - rise, centre + side + rise,
                             centre - side - rise, centre + side + rise, centre - side + rise};
    positions.insert(positions.end(), std::begin(quad), std::end(quad));
    colors.insert(colors.end(), 6, color);
}

}  // namespace

void AppendLineRibbon(const engine::LineRenderer& line, const Vector3& eye,
                      std::vector<Vector3>& positions, std::vector<Vector4>& colors) {
    const int count = line.PositionCount();
    if (count == 0) {
        return;
    }
    if (count == 1) {
        AppendDot(line.WorldPosition(0), line.StartWidth, line.StartColor, eye, positions, colors);
        return;
    }
    std::vector<Vector3> world(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        world[static_cast<std::size_t>(i)] = line.WorldPosition(i);
    }
    std::vector<Vector3> left(world.size());
    std::vector<Vector3> right(world.size());
    std::vector<Vector4> tint(world.size());
    for (std::size_t i = 0; i < world.size(); ++i) {
        // Runs by index, not by distance: of 5 points the second has 0.25 wherever it lies. At
        // least two points remain here, so the divisor is not zero.
        float t = static_cast<float>(i) / static_cast<float>(world.size() - 1);
        // The direction spans both neighbours, or the point and its one neighbour at either end.
        Vector3 tangent = world[std::min(i + 1, world.size() - 1)] - world[i == 0 ? 0 : i - 1];
        Vector3 side = glm::cross(tangent, eye - world[i]);
        float length = glm::length(side);
        // Coinciding neighbours or a line running straight at the eye leave no sideways direction;
        // the ribbon then shrinks to zero width at this point.
        side = length > 1e-9f ? side / length : Vector3(0.0f);
        float halfWidth = 0.5f * engine::math::Lerp(line.StartWidth, line.EndWidth, t);
        left[i] = world[i] - side * halfWidth;
        right[i] = world[i] + side * halfWidth;
        tint[i] = glm::mix(line.StartColor, line.EndColor, t);
    }
    // Three points give two quads, 12 vertices; adjoining quads share their edge points, so no gap
    // opens at a joint.
    for (std::size_t i = 0; i + 1 < world.size(); ++i) {
        const Vector3 quad[6] = {left[i], right[i],     right[i + 1],
                                 left[i], right[i + 1], left[i + 1]};
        const Vector4 quadColor[6] = {tint[i], tint[i],     tint[i + 1],
                                      tint[i], tint[i + 1], tint[i + 1]};
        positions.insert(positions.end(), std::begin(quad), std::end(quad));
        colors.insert(colors.end(), std::begin(quadColor), std::end(quadColor));
    }
}

}  // namespace vellumbra::app
