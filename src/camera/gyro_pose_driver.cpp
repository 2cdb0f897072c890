#include "camera/gyro_pose_driver.hpp"

#include "ar/ar_mode_manager.hpp"

namespace vellumbra {

namespace {

constexpr int PHONE_FRAME_RATE = 60;

// The platform reports the attitude right-handed with the phone flat, screen
// up, as the identity; these turn it into the engine's left-handed, Y-up frame
// with the camera looking out of the back of the phone.
const engine::Quaternion DEVICE_FLIP = engine::math::AngleAxis(180.0f, engine::math::FORWARD);
const engine::Quaternion DEVICE_TO_WORLD = engine::math::Euler(90.0f, 180.0f, 0.0f);

}  // namespace

void GyroPoseDriver::OnCreate() {
    ARModeManager::ARModeChanged(GetDevice()).Subscribe<&GyroPoseDriver::CalibrateFunction>(this);
}

void GyroPoseDriver::OnDestroy() {
    ARModeManager::ARModeChanged(GetDevice()).Unsubscribe<&GyroPoseDriver::CalibrateFunction>(this);
}

void GyroPoseDriver::OnEnable() {
    CalibrateFunction();
}

void GyroPoseDriver::OnStart() {
    StartRoutine(BeginDriving());
}

bool GyroPoseDriver::IsScreenMode() const {
    return CurrentViewMode(GetDevice()) == ARModeManager::SCREEN_MODE;
}

engine::Routine GyroPoseDriver::BeginDriving() {
    engine::Device& device = GetDevice();
    if (device.IsDevelopmentEditor() || device.IsDesktopBuild()) {
        _isPhone = false;
        co_return;
    }
    _isPhone = true;
    device.Service<engine::Input>().SetGyroEnabled(true);
    device.SetTargetFrameRate(PHONE_FRAME_RATE);
    _initialYAngle = engine::math::Yaw(Object().Rotation());
    co_await engine::WaitSeconds{_waitBuffer};
    StartRoutine(CalibrateYAngle());
}

void GyroPoseDriver::CalibrateFunction() {
    if (_isPhone && IsScreenMode()) {
        StartRoutine(CalibrateYAngle());
    }
}

engine::Routine GyroPoseDriver::CalibrateYAngle() {
    // Converted afresh: a calibration heard on a switch back from AR mode
    // comes before this frame's conversion, and the last one may be from long
    // before the switch.
    ApplyGyroRotation();
    _calibrationYAngle = _appliedGyroYAngle - _initialYAngle;
    co_await engine::NextFrame{};
    _initialYAngle = engine::math::Yaw(Object().Rotation());
}

void GyroPoseDriver::OnUpdate() {
    if (!_isPhone || !IsScreenMode()) {
        return;
    }
    ApplyGyroRotation();
    ApplyCalibration();
    // The rig first: the camera's world rotation is then exactly the working
    // one whatever the rig's turned to.
    if (engine::SceneObject* rig = Object().Parent()) {
        rig->SetRotation(
            engine::math::AngleAxis(engine::math::Yaw(_rawGyroRotation), engine::math::UP));
    }
    Object().SetRotation(_rawGyroRotation);
}

void GyroPoseDriver::ApplyGyroRotation() {
    const engine::Quaternion attitude = GetDevice().Service<engine::Input>().GyroAttitude();
    _rawGyroRotation = engine::math::Normalize(DEVICE_TO_WORLD * (attitude * DEVICE_FLIP));
    _appliedGyroYAngle = engine::math::Yaw(_rawGyroRotation);
}

void GyroPoseDriver::ApplyCalibration() {
    _rawGyroRotation =
        engine::math::AngleAxis(-_calibrationYAngle, engine::math::UP) * _rawGyroRotation;
}

}  // namespace vellumbra
