#include "players/billboard.hpp"

namespace vellumbra {

namespace {

// Below this squared length there is no direction to face: a YAxis billboard
// straight under the camera keeps the rotation it had.
constexpr float MIN_LOOK_LENGTH_SQUARED = 1e-10f;

}  // namespace

void Billboard::OnStart() {
    _cam = engine::Camera::Main(GetDevice());
}

void Billboard::OnUpdate() {
    if (!_cam) {
        _cam = engine::Camera::Main(GetDevice());
        if (!_cam) {
            return;
        }
    }
    _lookVector = _cam->Object().Position() - Object().Position();
    if (_rotationType == RotationType::YAxis) {
        _lookVector.y = 0.0f;
    }
    if (glm::dot(_lookVector, _lookVector) < MIN_LOOK_LENGTH_SQUARED) {
        return;
    }
    // The offset multiplies on the right so that it turns about the object's
    // own up axis, which is tilted when AllAxes looks up or down.
    Object().SetRotation(engine::math::LookRotation(_lookVector, engine::math::UP) *
                         engine::math::AngleAxis(yOffset, engine::math::UP));
}

}  // namespace vellumbra
