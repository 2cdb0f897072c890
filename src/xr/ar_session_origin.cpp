/*
 * Places AR session space in the world through its object's transform, and makes the camera on the
 * object's first child the main camera when enabled.
 */
#include "vellumbra/xr/ar_session_origin.hpp"

#include "vellumbra/engine/scene_object.hpp"

namespace vellumbra::xr {

// Without a first child the handle is empty, which OnEnable tests for before using the camera.
engine::Handle<engine::Camera> ArSessionOrigin::Camera() const {
    engine::SceneObject* first = Object().Child(0);
    return first != nullptr ? first->GetComponent<engine::Camera>()
                            : engine::Handle<engine::Camera>{};
}

engine::Vector3 ArSessionOrigin::SessionToWorld(const engine::Vector3& point) const {
    return Object().TransformPoint(point);
}

// The object's rotation stands on the left, so the session rotation applies first and the object's
// after it.
engine::Quaternion ArSessionOrigin::SessionToWorld(const engine::Quaternion& rotation) const {
    return Object().Rotation() * rotation;
}

void ArSessionOrigin::OnEnable() {
    if (engine::Handle<engine::Camera> camera = Camera()) {
        camera->MakeMain();
    }
}

}  // namespace vellumbra::xr
