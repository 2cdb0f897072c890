/*
 * Turns a screen point or a ready ray into hits on the detected AR planes by handing a ray to the
 * device's ArTracking service, which lists the nearest hit first. A screen point needs a main
 * camera to become a ray. Without that camera, or from a raycaster that is not active and enabled,
 * the result is empty.
 */
#include "vellumbra/xr/ar_raycaster.hpp"

#include "vellumbra/engine/device.hpp"

namespace vellumbra::xr {

std::vector<ArRaycastHit> RaycastFromMainCamera(engine::Device& device,
                                                engine::Vector2 screenPoint) {
    engine::Handle<engine::Camera> camera = engine::Camera::Main(device);
    if (!camera) {
        return {};
    }
    return device.Service<ArTracking>().Raycast(camera->ScreenPointToRay(screenPoint));
}

std::vector<ArRaycastHit> ArRaycaster::Raycast(engine::Vector2 screenPoint) const {
    if (!IsActiveAndEnabled()) {
        return {};
    }
    return RaycastFromMainCamera(GetDevice(), screenPoint);
}

std::vector<ArRaycastHit> ArRaycaster::Raycast(const engine::Ray& ray) const {
    if (!IsActiveAndEnabled()) {
        return {};
    }
    return GetDevice().Service<ArTracking>().Raycast(ray);
}

}  // namespace vellumbra::xr
