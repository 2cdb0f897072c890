/*
 * Multiplies the step's turn in from the left, so it follows the world's up axis even when the
 * object is tilted.
 */
#include "camera/camera_rotate.hpp"

namespace vellumbra {

void CameraRotate::OnFixedUpdate() {
    const float degrees = Speed * static_cast<float>(engine::Clock::FIXED_DELTA_TIME);
    engine::SceneObject& object = Object();
    object.SetRotation(engine::math::AngleAxis(degrees, engine::math::UP) * object.Rotation());
}

}  // namespace vellumbra
