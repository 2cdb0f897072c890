/*
 * Builds a point cloud from the centres and outline corners of the tracked planes, up to a fixed
 * number of points. Sync runs on enable and on update, and when the planes have changed it makes
 * the list and its marker objects afresh. Disabling hides the cloud but keeps the points.
 */
#include "vellumbra/xr/ar_point_cloud_tracker.hpp"

#include "vellumbra/engine/device.hpp"
#include "vellumbra/engine/layers.hpp"
#include "vellumbra/engine/render/renderer.hpp"
#include "vellumbra/engine/world.hpp"
#include "vellumbra/xr/ar_tracking.hpp"

namespace vellumbra::xr {

const std::vector<engine::Vector3>& ArPointCloudTracker::Points() const {
    return IsActiveAndEnabled() ? _points : _none;
}

void ArPointCloudTracker::OnEnable() {
    if (_cloud) {
        _cloud->SetActive(true);
    }
    Sync();
}

void ArPointCloudTracker::OnUpdate() {
    Sync();
}

void ArPointCloudTracker::OnDisable() {
    if (_cloud) {
        _cloud->SetActive(false);
    }
}

void ArPointCloudTracker::OnDestroy() {
    if (_cloud) {
        _cloud->Destroy();
    }
    _cloud.Reset();
    _points.clear();
}

void ArPointCloudTracker::Sync() {
    const std::vector<ArPlane>& planes = GetDevice().Service<ArTracking>().Planes();
    const int lastId = planes.empty() ? 0 : planes.back().Id;
    // Plane lists only grow until the tracking is configured anew, which
    // starts the ids over from a higher number: the last id tells both apart.
    if (planes.size() == _planesSeen && lastId == _lastPlaneId) {
        return;
    }
    _planesSeen = planes.size();
    _lastPlaneId = lastId;

    _points.clear();
    for (const ArPlane& plane : planes) {
        if (_points.size() >= MAX_POINTS) {
            break;
        }
        _points.push_back(plane.Center);
        for (const engine::Vector2& corner : plane.Outline) {
            // Tested before each point, so the last plane may lose some corners but the total
            // stays within MAX_POINTS.
            if (_points.size() >= MAX_POINTS) {
                break;
            }
            // An outline corner is flat, in the plane's own space: its y becomes z before it is
            // turned and shifted into the world.
            _points.push_back(plane.Center +
                              engine::math::Rotate(plane.Rotation, {corner.x, 0.0f, corner.y}));
        }
    }

    if (_cloud) {
        _cloud->Destroy();
    }
    _cloud = GetWorld().CreateObject(CLOUD_OBJECT_NAME);
    // The markers and their parent go on this layer so that ray casts meant for planes are not
    // stopped by them.
    _cloud->SetLayer(engine::LayerTable::IGNORE_RAYCAST);
    for (const engine::Vector3& point : _points) {
        // Markers are made as children of the cloud object, the only handle kept for showing,
        // hiding and destroying them.
        engine::Handle<engine::SceneObject> marker = GetWorld().CreateObject("Point", _cloud.Get());
        marker->SetLayer(engine::LayerTable::IGNORE_RAYCAST);
        marker->SetPosition(point);
        marker->AddComponent<engine::Renderer>()->Mesh = POINT_MESH;
    }
}

}  // namespace vellumbra::xr
