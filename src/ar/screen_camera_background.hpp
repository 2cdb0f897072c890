#pragma once

#include "platform/engine.hpp"

namespace vellumbra {

// On the camera object: outside AR the camera shows a sky behind the room.
// Each time it is switched on it sets the main camera to clear with the sky
// box; switching it off changes nothing.
class ScreenCameraBackground : public engine::Component {
protected:
    void OnCreate() override;
    void OnEnable() override;

private:
    engine::Handle<engine::Camera> _mainCamera;
};

}  // namespace vellumbra
