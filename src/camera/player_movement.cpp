/*
 * The view mode is read each frame and selects the source of three inputs: sideways, forward and
 * vertical. They are combined along the rig's axes into one step, scaled by speed and frame time,
 * and StayWithinBounds then corrects the position reached. Other view modes return before either
 * happens.
 */
#include "camera/player_movement.hpp"

#include <cmath>

#include "ar/ar_mode_manager.hpp"

namespace vellumbra {

void PlayerMovement::OnStart() {
    _yMovement = 0.0f;
}

void PlayerMovement::OnUpdate() {
    engine::Device& device = GetDevice();
    const int mode = CurrentViewMode(device);
    float h = 0.0f;
    float v = 0.0f;
    float y = 0.0f;
    if (mode == ARModeManager::PC_MODE) {
        const auto& input = device.Service<engine::Input>();
        h = input.GetAxis("Horizontal");
        v = input.GetAxis("Vertical");
        // T wins when both keys are held.
        y = input.GetKey(engine::Key::T) ? 1.0f : input.GetKey(engine::Key::B) ? -1.0f : 0.0f;
    } else if (mode == ARModeManager::SCREEN_MODE) {
        if (_playerJoystick) {
            h = _playerJoystick->Horizontal();
            v = _playerJoystick->Vertical();
        }
        y = _yMovement;
    } else {
        return;
    }
    engine::SceneObject& rig = Object();
    const engine::Vector3 step = h * rig.Right() + y * rig.Up() + v * rig.Forward();
    rig.Translate(step * _movementSpeed * static_cast<float>(device.GetClock().DeltaTime()));
    StayWithinBounds();
}

void PlayerMovement::StayWithinBounds() {
    engine::SceneObject& rig = Object();
    engine::Vector3 position = rig.Position();
    // With a half-extent of 2, an x of -3 becomes -2: copysign keeps the side the rig is on.
    if (std::abs(position.x) > _bounds.x) {
        position.x = std::copysign(_bounds.x, position.x);
    }
    const float unclampedY = position.y;
    if (std::abs(position.y) > _bounds.y) {
        position.y = std::copysign(_bounds.y, position.y);
    }
    // The comparison is negated so that a height that is not a number also ends at the minimum.
    if (!(unclampedY > _playerMinHeight)) {
        position.y = _playerMinHeight;
    }
    if (std::abs(position.z) > _bounds.z) {
        position.z = std::copysign(_bounds.z, position.z);
    }
    rig.SetPosition(position);
}

}  // namespace vellumbra
