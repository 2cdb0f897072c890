#pragma once

#include "vellumbra/engine/component.hpp"

namespace vellumbra::xr {

// Puts the AR camera's tracked pose (ArTracking::CameraPosition and
// CameraRotation) on its object as the object's local pose, when enabled and
// then at the Input step of every frame while enabled, so every hook of a
// frame sees the pose of that frame. Scale is left alone.
class ArCameraPoseDriver : public engine::Component {
protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    friend class ArTracking;
    void Apply();
};

}  // namespace vellumbra::xr
