/*
 * Each frame an Alt press may flip mouse look; then the two mouse axes, scaled by sensitivity and
 * frame time, are split. The sideways part turns the parent rig, and the vertical part goes into a
 * kept pitch that replaces the camera's local rotation.
 */
#include "camera/mouse_pose_driver.hpp"

#include "camera/clamp_angle.hpp"

namespace vellumbra {

namespace {

// Straight down and straight up.
constexpr float MAX_PITCH = 90.0f;

}  // namespace

float MousePoseDriver::ClampAngle(float angle, float min, float max) {
    return vellumbra::ClampAngle(angle, min, max);
}

void MousePoseDriver::OnUpdate() {
    engine::Device& device = GetDevice();
    const auto& input = device.Service<engine::Input>();
    if (input.GetKeyDown(engine::Key::RightAlt) || input.GetKeyDown(engine::Key::LeftAlt)) {
        _mouseMove = !_mouseMove;
    }
    if (!_mouseMove) {
        return;
    }
    const float scale = mouseSensitivity * static_cast<float>(device.GetClock().DeltaTime());
    if (engine::SceneObject* rig = Object().Parent()) {
        rig->SetRotation(rig->Rotation() * engine::math::AngleAxis(input.GetAxis("Mouse X") * scale,
                                                                   engine::math::UP));
    }
    // At sensitivity 100 and a 0.02 s frame, an axis value of -1 adds 2 degrees, so a pitch of 89
    // stops at 90 instead of reaching 91.
    xRotation =
        engine::math::Clamp(xRotation - input.GetAxis("Mouse Y") * scale, -MAX_PITCH, MAX_PITCH);
    Object().SetLocalRotation(engine::math::AngleAxis(xRotation, engine::math::RIGHT));
}

}  // namespace vellumbra
