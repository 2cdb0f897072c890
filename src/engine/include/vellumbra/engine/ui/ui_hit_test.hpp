#pragma once

#include <vector>

#include "vellumbra/engine/handle.hpp"
#include "vellumbra/engine/math.hpp"
#include "vellumbra/engine/ui/rect_element.hpp"

namespace vellumbra::engine {

class Device;

// Every element of the device's UI under `point` (screen pixels, origin at
// the lower left), topmost first: the reverse of drawing order, which is
// depth first through the roots in order, children above their parent and
// later siblings above earlier ones. An element counts when it is enabled on
// an object active in the hierarchy, is a raycast target, carries an enabled
// graphic or control, lies under every opacity group above it that blocks
// input (however transparent), contains the point, and its hit filter agrees.
std::vector<Handle<RectElement>> UiHitTest(Device& device, Vector2 point);

}  // namespace vellumbra::engine
