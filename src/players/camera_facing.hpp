#pragma once

#include "platform/engine.hpp"

namespace vellumbra {

// Keeps its object upright and turned about the vertical so that its forward
// axis points at the camera, every frame; the camera's height never tilts it.
class CameraFacing : public engine::Component {
public:
    // The camera to face. Set to the device's main camera when the component
    // is created, replacing a scene value; looked up again while it is empty.
    engine::Handle<engine::Camera> cameraToLookAt;

protected:
    void OnCreate() override;
    void OnUpdate() override;
};

}  // namespace vellumbra
