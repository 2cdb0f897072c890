/*
 * Each frame first moves the object by the held keys and then, with Left Alt down, adds the mouse
 * movement to a kept yaw and pitch, clamps both and sets them as rotations. The yaw goes to the
 * object and the pitch to its first child.
 */
#include "camera/movement.hpp"

#include "camera/clamp_angle.hpp"

namespace vellumbra {

float Movement::ClampAngle(float angle, float min, float max) {
    // The qualified name picks the shared function; unqualified, the call would find this method
    // again and recurse without end.
    return vellumbra::ClampAngle(angle, min, max);
}

void Movement::OnStart() {
    if (!GetDevice().IsDevelopmentEditor()) {
        Remove();
    }
}

void Movement::OnUpdate() {
    engine::Device& device = GetDevice();
    const auto& input = device.Service<engine::Input>();
    engine::SceneObject& object = Object();
    const float distance = moveSpeed * static_cast<float>(device.GetClock().DeltaTime());
    struct KeyMove {
        engine::Key Key;
        engine::Vector3 Direction;
    };
    const KeyMove moves[] = {
        {engine::Key::W, engine::math::FORWARD},
        {engine::Key::S, -engine::math::FORWARD},
        {engine::Key::A, -engine::math::RIGHT},
        {engine::Key::D, engine::math::RIGHT},
    };
    for (const KeyMove& move : moves) {
        if (input.GetKey(move.Key)) {
            // Held keys add up: W and S together cancel out, while W with D gives a diagonal about
            // 1.4 times as fast.
            object.Translate(object.TransformDirection(move.Direction) * distance);
        }
    }
    if (!input.GetKey(engine::Key::LeftAlt)) {
        return;
    }
    rotationX = ClampAngle(rotationX + input.GetAxis("Mouse X") * sensitivityX, minimumX, maximumX);
    rotationY = ClampAngle(rotationY + input.GetAxis("Mouse Y") * sensitivityY, minimumY, maximumY);
    if (object.ChildCount() > 0) {
        object.Child(0)->SetLocalRotation(engine::math::AngleAxis(rotationY, -engine::math::RIGHT));
    }
    object.SetRotation(engine::math::AngleAxis(rotationX, engine::math::UP));
}

}  // namespace vellumbra
