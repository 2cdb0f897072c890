#pragma once

#include <vector>

#include "platform/engine.hpp"

namespace vellumbra::app {

// A line as the renderer draws it: triangles of a ribbon that faces the eye,
// as wide as the line's widths, in its colours (world space, three vertices
// per triangle). A line of one point is a square dot of its start width
// facing the eye (a tap's stroke); a line without points draws nothing.
void AppendLineRibbon(const engine::LineRenderer& line, const engine::Vector3& eye,
                      std::vector<engine::Vector3>& positions,
                      std::vector<engine::Vector4>& colors);

}  // namespace vellumbra::app
