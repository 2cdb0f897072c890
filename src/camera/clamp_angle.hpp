#pragma once

namespace vellumbra {

// Brings `angle` (degrees) into -360..360, then clamps it to min..max.
float ClampAngle(float angle, float min, float max);

}  // namespace vellumbra
