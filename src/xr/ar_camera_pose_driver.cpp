/*
 * Registers with the tracking service while enabled, and copies the service's camera pose onto its
 * own object when Apply is called.
 */
#include "vellumbra/xr/ar_camera_pose_driver.hpp"

#include "vellumbra/engine/device.hpp"
#include "vellumbra/engine/scene_object.hpp"
#include "vellumbra/xr/ar_tracking.hpp"

namespace vellumbra::xr {

void ArCameraPoseDriver::OnEnable() {
    GetDevice().Service<ArTracking>().DriverEnabled(*this);
}

void ArCameraPoseDriver::OnDisable() {
    GetDevice().Service<ArTracking>().DriverDisabled(*this);
}

void ArCameraPoseDriver::Apply() {
    const ArTracking& tracking = GetDevice().Service<ArTracking>();
    // The pose is written as a local one, so it is relative to the object's parent.
    Object().SetLocalPosition(tracking.CameraPosition());
    Object().SetLocalRotation(tracking.CameraRotation());
}

}  // namespace vellumbra::xr
