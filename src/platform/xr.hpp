#pragma once

// The AR tracking service as features see it: the device's AR state, the
// session component that starts its availability check, install requests,
// detected planes and AR ray casts, tracked images and their manager, the AR
// camera pose, and the gesture toolkit;
// the rest of the AR rig: input reader, session origin, point cloud, the switch
// that hides tracked visuals, camera feed and camera background.

#include "vellumbra/xr/ar_camera_background.hpp"
#include "vellumbra/xr/ar_camera_feed.hpp"
#include "vellumbra/xr/ar_camera_pose_driver.hpp"
#include "vellumbra/xr/ar_device.hpp"
#include "vellumbra/xr/ar_image_tracking.hpp"
#include "vellumbra/xr/ar_input_reader.hpp"
#include "vellumbra/xr/ar_plane_tracker.hpp"
#include "vellumbra/xr/ar_point_cloud_tracker.hpp"
#include "vellumbra/xr/ar_raycaster.hpp"
#include "vellumbra/xr/ar_session.hpp"
#include "vellumbra/xr/ar_session_origin.hpp"
#include "vellumbra/xr/ar_trackable_visuals_hider.hpp"
#include "vellumbra/xr/ar_tracked_image_manager.hpp"
#include "vellumbra/xr/ar_tracking.hpp"
#include "vellumbra/xr/gesture_interactable.hpp"
#include "vellumbra/xr/gesture_interactor.hpp"
