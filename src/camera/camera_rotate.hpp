#pragma once

#include "platform/engine.hpp"

namespace vellumbra {

// Slowly turns its object about the world's up axis, one turn per physics
// step: a slow pan of a camera, for instance.
class CameraRotate : public engine::Component {
public:
    // Degrees per second of game time; positive is clockwise seen from above.
    float Speed = 8.0f;

protected:
    void OnFixedUpdate() override;
};

}  // namespace vellumbra
