#pragma once

#include "vellumbra/engine/component.hpp"
#include "vellumbra/engine/handle.hpp"
#include "vellumbra/engine/math.hpp"
#include "vellumbra/engine/render/camera.hpp"

namespace vellumbra::xr {

// The root of the AR camera rig: tracked poses are in the session's space,
// and this object places that space in the world. Its camera is the Camera on
// its first child, which an ArCameraPoseDriver moves; while the origin is
// enabled that camera is the device's main camera, so screen taps and AR ray
// casts go through it.
class ArSessionOrigin : public engine::Component {
public:
    // The camera on the first child, or an empty handle.
    engine::Handle<engine::Camera> Camera() const;

    // A point or rotation of the session's space in the world.
    engine::Vector3 SessionToWorld(const engine::Vector3& point) const;
    engine::Quaternion SessionToWorld(const engine::Quaternion& rotation) const;

protected:
    void OnEnable() override;
};

}  // namespace vellumbra::xr
