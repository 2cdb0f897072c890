#pragma once

#include "vellumbra/engine/component.hpp"

namespace vellumbra::xr {

// Reads the device's motion for the AR tracking. The simulated phone has no
// motion sensors of its own, so while this component is enabled the keys move
// its tracked camera (ArTracking::SetCameraPose) every frame, on real time:
// W and S forward and back, A and D sideways, along the camera's heading on
// the ground; E and Q up and down; the left and right arrows turn it about the
// vertical, the up and down arrows tilt it. Disabled, the keys leave the
// tracked camera alone and other controls may use them.
class ArInputReader : public engine::Component {
public:
    float MetresPerSecond = 1.0f;
    float DegreesPerSecond = 60.0f;
    // Most tilt either way from level, degrees.
    static constexpr float MAX_PITCH_DEGREES = 80.0f;

protected:
    void OnUpdate() override;
};

}  // namespace vellumbra::xr
