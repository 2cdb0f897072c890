#pragma once

#include "platform/engine.hpp"

namespace vellumbra {

// Free flight for the development editor; anywhere else it removes itself when
// it starts. W, S, A and D fly along the object's own axes; while Left Alt is
// held the mouse turns the object about the world's up axis and pitches its
// first child (a positive pitch looks up).
class Movement : public engine::Component {
public:
    float moveSpeed = 10.0f;  // metres per second
    // Degrees per unit of mouse movement, and the yaw and pitch limits.
    float sensitivityX = 15.0f;
    float sensitivityY = 15.0f;
    float minimumX = -360.0f;
    float maximumX = 360.0f;
    float minimumY = -60.0f;
    float maximumY = 60.0f;

    // The angle brought into -360..360 and clamped to min..max.
    static float ClampAngle(float angle, float min, float max);

    float RotationX() const { return rotationX; }
    float RotationY() const { return rotationY; }

protected:
    void OnStart() override;
    void OnUpdate() override;

private:
    float rotationX = 0.0f;  // yaw, degrees
    float rotationY = 0.0f;  // pitch, degrees
};

}  // namespace vellumbra
