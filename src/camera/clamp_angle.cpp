#include "camera/clamp_angle.hpp"

namespace vellumbra {

float ClampAngle(float angle, float, float) { return angle; }

}  // namespace vellumbra
