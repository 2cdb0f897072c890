#pragma once

#include <cmath>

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

// How far apart two headings are, in degrees, whichever way round.
inline float HeadingError(float actual, float expected) {
    return std::abs(engine::math::DeltaAngle(expected, actual));
}

}  // namespace vellumbra::testing
