/*
 * Builds a fresh pointer ray on each call, looking up the main camera and pointer position anew,
 * so it caches nothing.
 */
#include "objects/mouse_screen_ray_provider.hpp"

namespace vellumbra {

engine::Ray MouseScreenRayProvider::CreateRay() {
    engine::Device& device = GetDevice();
    const engine::Handle<engine::Camera> camera = engine::Camera::Main(device);
    if (!camera) {
        return engine::Ray{engine::Vector3(0.0f), engine::Vector3(0.0f)};
    }
    return camera->ScreenPointToRay(device.Service<engine::Input>().PointerPosition());
}

}  // namespace vellumbra
