#include "app/devices/simulated_sensors.hpp"

#include "drawing/player_drawing_handler.hpp"
#include "platform/xr.hpp"

namespace vellumbra::app {

SimulatedSensors::SimulatedSensors(engine::Device& device, DeviceKind kind)
    : _device(device), _kind(kind) {
    if (_kind == DeviceKind::PhoneSim) {
        _device.Service<engine::Input>().SetGyroAttitude(AttitudeFor(_yaw, _pitch));
    }
}

engine::Quaternion SimulatedSensors::AttitudeFor(float yaw, float pitch) {
    // Upright is a quarter turn about the device's X from lying flat; the
    // platform's Z is the world's up, and its turns are counter-clockwise
    // seen from above, hence the negative yaw.
    return engine::math::AngleAxis(-yaw, engine::Vector3(0, 0, 1)) *
           engine::math::AngleAxis(90.0f + pitch, engine::Vector3(1, 0, 0));
}

bool SimulatedSensors::IsTurningPress(engine::Vector2 pixel) const {
    if (_device.HasService<engine::UiEvents>() &&
        _device.Service<engine::UiEvents>().IsPointerOverUi(pixel)) {
        return false;
    }
    auto camera = engine::Camera::Main(_device);
    if (!camera) {
        return true;
    }
    const engine::Ray ray = camera->ScreenPointToRay(pixel);
    const auto hit = _device.Service<engine::PhysicsWorld>().Raycast(
        ray.Origin, ray.Direction, PlayerDrawingHandler::PRESS_REACH);
    return !(hit && hit->Object && hit->Object->Layer() == PlayerDrawingHandler::DRAWABLE_LAYER);
}

void SimulatedSensors::Drag(engine::Vector2 pixels) {
    if (_kind != DeviceKind::PhoneSim) {
        return;
    }
    _yaw = engine::math::Repeat(_yaw + pixels.x * DRAG_DEGREES_PER_PIXEL, 360.0f);
    _pitch =
        engine::math::Clamp(_pitch + pixels.y * DRAG_DEGREES_PER_PIXEL, -PITCH_LIMIT, PITCH_LIMIT);
    _device.Service<engine::Input>().SetGyroAttitude(AttitudeFor(_yaw, _pitch));
}

}  // namespace vellumbra::app
