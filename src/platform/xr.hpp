#pragma once

// The AR tracking service as features see it: the device's AR state, the
// session component that starts its availability check, install requests,
// detected planes and AR ray casts, the AR camera pose, and the gesture toolkit.

#include "vellumbra/xr/ar_device.hpp"
#include "vellumbra/xr/ar_session.hpp"
#include "vellumbra/xr/ar_camera_pose_driver.hpp"
#include "vellumbra/xr/ar_plane_tracker.hpp"
#include "vellumbra/xr/ar_raycaster.hpp"
#include "vellumbra/xr/ar_tracking.hpp"
#include "vellumbra/xr/gesture_interactable.hpp"
#include "vellumbra/xr/gesture_interactor.hpp"
