#pragma once

#include "platform/engine.hpp"

namespace vellumbra {

// Spins its object every frame about the object's own forward axis by
// -`_rotationSpeed` degrees: clockwise as seen from the front.
class LoadingWheelHandler : public engine::Component {
public:
    // Scene setting, in degrees per frame.
    float _rotationSpeed = 0.0f;

protected:
    void OnUpdate() override;
};

}  // namespace vellumbra
