#pragma once

#include <vector>

#include "vellumbra/engine/component.hpp"
#include "vellumbra/engine/math.hpp"
#include "vellumbra/engine/render/camera.hpp"
#include "vellumbra/xr/ar_tracking.hpp"

namespace vellumbra::xr {

// An AR ray cast (ArTracking::Raycast) through a screen pixel from the device's
// main camera, nearest first; nothing without a main camera.
std::vector<ArRaycastHit> RaycastFromMainCamera(engine::Device& device,
                                                engine::Vector2 screenPoint);

// Casts rays against the device's detected planes, counting only hits inside a
// plane's outline. Hits come nearest first (equal distances by plane id), so
// the first hit is the surface the user sees under the finger: a table top
// before the floor below it. While the component is disabled it hits nothing.
class ArRaycaster : public engine::Component {
public:
    // Through a screen pixel (origin at the lower left) from the main camera;
    // nothing without a main camera.
    std::vector<ArRaycastHit> Raycast(engine::Vector2 screenPoint) const;
    std::vector<ArRaycastHit> Raycast(const engine::Ray& ray) const;
};

}  // namespace vellumbra::xr
