#pragma once

#include "app/app_options.hpp"
#include "platform/engine.hpp"

namespace vellumbra::app {

// The sensors a simulated phone has and a desktop lacks, worked by the mouse:
// on phone-sim a drag turns the gyroscope's attitude. (On ar-sim the room's
// AR input reader moves the tracked camera with the keys, in AR mode only.)
// Nothing on a desktop.
class SimulatedSensors {
public:
    // Degrees of turn per pixel of drag.
    static constexpr float DRAG_DEGREES_PER_PIXEL = 0.25f;
    static constexpr float PITCH_LIMIT = 85.0f;  // degrees above or below the horizon

    SimulatedSensors(engine::Device& device, DeviceKind kind);

    // A drag by `pixels` (x right, y up) on a phone-sim: turns the view right
    // and up by the drag. Ignored on other kinds.
    void Drag(engine::Vector2 pixels);

    // Whether a press at `pixel` drags the view round: it begins off the
    // interface and not on a drawable surface within a stroke's press reach,
    // where the press draws instead.
    bool IsTurningPress(engine::Vector2 pixel) const;

    float Yaw() const { return _yaw; }
    float Pitch() const { return _pitch; }

    // The gyroscope attitude, in the platform's right-handed frame (identity:
    // lying flat, screen up), of a phone held upright and turned by yaw
    // (clockwise seen from above) and pitch (up), in degrees.
    static engine::Quaternion AttitudeFor(float yaw, float pitch);

private:
    engine::Device& _device;
    DeviceKind _kind;
    float _yaw = 0.0f;
    float _pitch = 0.0f;
};

}  // namespace vellumbra::app
