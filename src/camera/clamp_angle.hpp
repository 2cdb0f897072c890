#pragma once

namespace vellumbra {

// Brings `angle` (degrees) into -360..360 by one turn at most (below -360 gains
// a turn, above 360 loses one), then clamps it to min..max; min must not be
// greater than max.
float ClampAngle(float angle, float min, float max);

}  // namespace vellumbra
