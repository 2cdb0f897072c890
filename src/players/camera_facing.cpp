#include "players/camera_facing.hpp"

namespace vellumbra {

namespace {

// The camera straight above or below the object gives no heading; the object
// keeps the one it had.
constexpr float MIN_HEADING_LENGTH_SQUARED = 1e-10f;

}  // namespace

void CameraFacing::OnCreate() {
    cameraToLookAt = engine::Camera::Main(GetDevice());
}

void CameraFacing::OnUpdate() {
    if (!cameraToLookAt) {
        cameraToLookAt = engine::Camera::Main(GetDevice());
        if (!cameraToLookAt) {
            return;
        }
    }
    const engine::Vector3 position = Object().Position();
    engine::Vector3 target = cameraToLookAt->Object().Position();
    target.y = position.y;
    const engine::Vector3 look = target - position;
    if (glm::dot(look, look) < MIN_HEADING_LENGTH_SQUARED) {
        return;
    }
    Object().SetRotation(engine::math::LookRotation(look, engine::math::UP));
}

}  // namespace vellumbra
