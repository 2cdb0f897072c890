/*
 * Moves the simulated AR camera by keyboard. Each update turns the held keys into five axes,
 * applies them to the pose held by the tracking service and writes the result back, so no pose is
 * kept here between updates.
 */
#include "vellumbra/xr/ar_input_reader.hpp"

#include <algorithm>
#include <cmath>

#include "vellumbra/engine/device.hpp"
#include "vellumbra/engine/input/input.hpp"
#include "vellumbra/xr/ar_tracking.hpp"

namespace vellumbra::xr {
namespace {

float KeyAxis(const engine::Input& input, engine::Key positive, engine::Key negative) {
    // Opposite keys held together cancel out to 0.
    return (input.GetKey(positive) ? 1.0f : 0.0f) - (input.GetKey(negative) ? 1.0f : 0.0f);
}

}  // namespace

void ArInputReader::OnUpdate() {
    engine::Device& device = GetDevice();
    const engine::Input& input = device.Service<engine::Input>();
    using engine::Key;
    const float forward = KeyAxis(input, Key::W, Key::S);
    const float sideways = KeyAxis(input, Key::D, Key::A);
    const float upwards = KeyAxis(input, Key::E, Key::Q);
    const float turn = KeyAxis(input, Key::RightArrow, Key::LeftArrow);
    const float tilt = KeyAxis(input, Key::DownArrow, Key::UpArrow);
    // Leaving early keeps a pose set elsewhere intact; the write at the end would set its roll to
    // zero.
    if (forward == 0.0f && sideways == 0.0f && upwards == 0.0f && turn == 0.0f && tilt == 0.0f) {
        return;
    }

    const float seconds = static_cast<float>(device.GetClock().UnscaledDeltaTime());
    ArTracking& tracking = device.Service<ArTracking>();
    const engine::Vector3 angles = engine::math::EulerAngles(tracking.CameraRotation());
    // Euler angles come back in 0..360; tilt is clamped about level.
    float pitch = angles.x > 180.0f ? angles.x - 360.0f : angles.x;
    // A pitch read as 350 has become -10 by now; unconverted, it would be clamped to the upper
    // limit and the view would jump.
    pitch = std::clamp(pitch + tilt * DegreesPerSecond * seconds, -MAX_PITCH_DEGREES,
                       MAX_PITCH_DEGREES);
    const float yaw = angles.y + turn * DegreesPerSecond * seconds;

    // Walking follows the heading only, so looking down does not sink the
    // camera into the floor.
    const engine::Quaternion heading = engine::math::AngleAxis(yaw, engine::math::UP);
    // The sum is not normalised, so W and D held together move the camera about 1.41 times as fast
    // as one key.
    const engine::Vector3 step = engine::math::Forward(heading) * forward +
                                 engine::math::Right(heading) * sideways +
                                 engine::math::UP * upwards;
    tracking.SetCameraPose(tracking.CameraPosition() + step * (MetresPerSecond * seconds),
                           engine::math::Euler(pitch, yaw, 0.0f));
}

}  // namespace vellumbra::xr
