#pragma once

#include "platform/engine.hpp"

namespace vellumbra {

// How a Billboard turns: about the vertical only, or freely.
enum class RotationType : int {
    YAxis = 0,
    AllAxes = 1,
};

// Turns its object to face the main camera every frame, typically a player's
// name label or a sign. The camera is looked up when the component starts,
// and again whenever the one found is gone.
class Billboard : public engine::Component {
public:
    // Scene settings. `yOffset` (degrees) turns the object further about its
    // own up axis after it faces the camera: 180 shows its back.
    RotationType _rotationType = RotationType::YAxis;
    float yOffset = 0.0f;

    // Camera position minus object position of the last frame (its vertical
    // part 0 with YAxis); zero before the first frame with a camera.
    const engine::Vector3& LookVector() const { return _lookVector; }

protected:
    void OnStart() override;
    void OnUpdate() override;

private:
    engine::Handle<engine::Camera> _cam;
    engine::Vector3 _lookVector{0.0f};
};

}  // namespace vellumbra
