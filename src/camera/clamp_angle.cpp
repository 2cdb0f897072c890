/*
 * Shifts by one turn before clamping: with limits -80 to 80, 370 gives 10 but 800 gives 80.
 */
#include "camera/clamp_angle.hpp"

#include "platform/engine.hpp"

namespace vellumbra {

float ClampAngle(float angle, float min, float max) {
    if (angle < -360.0f) {
        angle += 360.0f;
    }
    if (angle > 360.0f) {
        angle -= 360.0f;
    }
    return engine::math::Clamp(angle, min, max);
}

}  // namespace vellumbra
