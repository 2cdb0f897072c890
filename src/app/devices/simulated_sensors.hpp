#pragma once

#include "app/app_options.hpp"
#include "platform/engine.hpp"

namespace vellumbra::app {

// The sensors a simulated phone has and a desktop lacks, worked by mouse and
// keys: on phone-sim a drag turns the gyroscope's attitude; on ar-sim held
// keys move and turn the AR camera. Nothing on a desktop.
class SimulatedSensors {
public:
    // Degrees of turn per pixel of drag.
    static constexpr float DRAG_DEGREES_PER_PIXEL = 0.25f;
    static constexpr float PITCH_LIMIT = 85.0f;  // degrees above or below the horizon
    static constexpr float AR_METRES_PER_SECOND = 1.0f;
    static constexpr float AR_DEGREES_PER_SECOND = 60.0f;

    // What the keys ask of the AR camera this frame, each -1, 0 or 1.
    struct ArMotion {
        float Forward = 0.0f;  // W / up arrow minus S / down arrow
        float Right = 0.0f;    // D / right arrow minus A / left arrow
        float Up = 0.0f;       // R minus F
        float Turn = 0.0f;     // E minus Q, clockwise seen from above
    };

    SimulatedSensors(engine::Device& device, DeviceKind kind);

    // A drag by `pixels` (x right, y up) on a phone-sim: turns the view right
    // and up by the drag. Ignored on other kinds.
    void Drag(engine::Vector2 pixels);
    // Moves the AR camera of an ar-sim for `seconds`. Ignored on other kinds.
    void MoveArCamera(const ArMotion& motion, double seconds);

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
