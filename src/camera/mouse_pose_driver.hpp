#pragma once

#include "platform/engine.hpp"

namespace vellumbra {

// Mouse look of PC mode. Sits on the camera, whose parent is the camera rig:
// an Alt key (left or right) switches mouse look on and off; while it is on,
// moving the mouse sideways turns the rig about its own up axis and moving it
// up and down pitches the camera, stopping at straight up and straight down.
class MousePoseDriver : public engine::Component {
public:
    // Degrees per axis unit per second.
    float mouseSensitivity = 100.0f;
    // The camera's pitch in degrees, kept within -90..90; positive looks down.
    float xRotation = 0.0f;
    // Scene setting: mouse look on; held until the next Alt press.
    bool _mouseMove = false;

    // The angle brought into -360..360 and clamped to min..max.
    static float ClampAngle(float angle, float min, float max);

protected:
    void OnUpdate() override;
};

}  // namespace vellumbra
