#pragma once

#include "platform/engine.hpp"

namespace vellumbra {

// Turns the camera by the phone's orientation in screen mode. Sits on the
// camera, whose parent is the camera rig: each frame the camera takes the
// converted gyroscope attitude as its world rotation and the rig takes its
// heading alone, so that moving relative to the rig follows the view. A
// calibration re-centres the heading on the one the camera had when the driver
// started. Never moves anything. On a desktop build or in the development
// editor it does nothing at all, even when switched on.
class GyroPoseDriver : public engine::Component {
public:
    // Scene setting: seconds of game time between the start and the first
    // calibration.
    float _waitBuffer = 0.1f;

    // Starts a calibration on a phone in screen mode; does nothing otherwise.
    // Hears every view-mode change and runs each time the driver is switched on.
    void CalibrateFunction();

    // The driver started on a phone (neither a desktop build nor the editor).
    bool IsPhone() const { return _isPhone; }
    // Degrees in [0, 360): the heading a calibration re-centres on, the
    // camera's world yaw at the start and one frame after each calibration.
    float InitialYAngle() const { return _initialYAngle; }
    // Degrees: the converted attitude's yaw before the correction, this frame.
    float AppliedGyroYAngle() const { return _appliedGyroYAngle; }
    // Degrees subtracted from the converted attitude's yaw.
    float CalibrationYAngle() const { return _calibrationYAngle; }

protected:
    void OnCreate() override;
    void OnEnable() override;
    void OnStart() override;
    void OnUpdate() override;
    void OnDestroy() override;

private:
    engine::Routine BeginDriving();
    engine::Routine CalibrateYAngle();
    // The attitude in the engine's frame, before calibration; sets the
    // working rotation and its yaw.
    void ApplyGyroRotation();
    void ApplyCalibration();
    bool IsScreenMode() const;

    bool _isPhone = false;
    float _initialYAngle = 0.0f;
    float _appliedGyroYAngle = 0.0f;
    float _calibrationYAngle = 0.0f;
    // The working orientation of the conversion; a plain rotation rather than
    // an object of the scene.
    engine::Quaternion _rawGyroRotation{1.0f, 0.0f, 0.0f, 0.0f};
};

}  // namespace vellumbra
