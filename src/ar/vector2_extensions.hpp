#pragma once

#include "platform/engine.hpp"

namespace vellumbra {

// Whether the device's UI has any element at all under `point` (screen pixels,
// origin at the lower left), on any layer and of any kind; a transparent panel
// that still blocks input counts. The gesture components ask this when a
// gesture starts, never per frame.
bool IsPointOverUIObject(engine::Device& device, engine::Vector2 point);

}  // namespace vellumbra
