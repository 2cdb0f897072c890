#include "session/loading_wheel_handler.hpp"

namespace vellumbra {

void LoadingWheelHandler::OnUpdate() {
    engine::SceneObject& wheel = Object();
    // Composed on the right: the turn is about the wheel's own forward axis.
    wheel.SetLocalRotation(wheel.LocalRotation() *
                           engine::math::AngleAxis(-_rotationSpeed, engine::Vector3(0, 0, 1)));
}

}  // namespace vellumbra
