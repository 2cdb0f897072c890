#pragma once

#include "platform/engine.hpp"
#include "support/device_profiles.hpp"

namespace vellumbra::testing {

// The camera rig of the non-AR modes: the rig where the room's standing point
// puts it, and the camera as its first child.
struct CameraRig {
    explicit CameraRig(engine::World& world) {
        rig = world.CreateObject("XR Origin");
        rig->SetPosition({0.0f, 1.5f, -2.0f});
        camera = world.CreateObject("Main Camera", rig.Get());
    }

    engine::Handle<engine::SceneObject> rig;
    engine::Handle<engine::SceneObject> camera;
};

}  // namespace vellumbra::testing
