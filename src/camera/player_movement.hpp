#pragma once

#include "platform/engine.hpp"
#include "platform/joystick.hpp"

namespace vellumbra {

// Moves the camera rig outside AR: from the on-screen joystick and the up and
// down buttons in screen mode, from the keyboard in PC mode (arrows or WASD, T
// up, B down). Moves follow the rig's own axes, so they follow the heading the
// gyroscope or the mouse gave it, and end inside a box around the world origin
// and above a minimum height. In AR mode, and for any other view mode, it
// neither moves nor clamps the rig.
class PlayerMovement : public engine::Component {
public:
    // Scene settings. The box's half-extents in metres, about the world origin.
    engine::Vector3 _bounds{0.0f};
    // The lowest height the rig may have, metres.
    float _playerMinHeight = 0.5f;
    engine::Handle<Joystick> _playerJoystick;
    // Not read here: the look joystick and the buttons drive the view through
    // their own actions (the buttons call MoveUp, MoveDown and StopMove).
    engine::Handle<Joystick> _lookJoystick;
    engine::Handle<engine::Button> _upButton;
    engine::Handle<engine::Button> _downButton;
    // Metres per second of game time at full input.
    float _movementSpeed = 1.0f;

    // The up and down buttons' press and release actions: the rig keeps
    // rising or sinking in screen mode until StopMove.
    void MoveUp() { _yMovement = 1.0f; }
    void MoveDown() { _yMovement = -1.0f; }
    void StopMove() { _yMovement = 0.0f; }
    // The vertical input of screen mode: -1, 0 or 1.
    float YMovement() const { return _yMovement; }

    // Puts the rig back inside the box and above the minimum height.
    void StayWithinBounds();

protected:
    void OnStart() override;
    void OnUpdate() override;

private:
    float _yMovement = 0.0f;
};

}  // namespace vellumbra
