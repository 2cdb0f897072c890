/*
 * Mirrors the tracking service's planes as scene objects, each with a box collider for ray casts
 * and a line along its outline. Sync compares its own copy with the service's list on enable and
 * on each update, starts over if the ids no longer match, and adds what is new. Disabling hides
 * the objects but keeps them, so enabling can show them again.
 */
#include "vellumbra/xr/ar_plane_tracker.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "vellumbra/engine/device.hpp"
#include "vellumbra/engine/physics/collider.hpp"
#include "vellumbra/engine/physics/physics_world.hpp"
#include "vellumbra/engine/render/renderer.hpp"
#include "vellumbra/engine/world.hpp"

namespace vellumbra::xr {

std::size_t ArPlaneTracker::PlaneCount() const {
    return Planes().size();
}

const std::vector<ArPlane>& ArPlaneTracker::Planes() const {
    // A disabled tracker reports no planes through the empty list, while _planes keeps what Sync
    // needs for comparison.
    return IsActiveAndEnabled() ? _planes : _none;
}

engine::Handle<engine::SceneObject> ArPlaneTracker::PlaneObject(int planeId) const {
    auto found = std::find_if(_shown.begin(), _shown.end(),
                              [planeId](const Shown& shown) { return shown.PlaneId == planeId; });
    return found == _shown.end() ? engine::Handle<engine::SceneObject>{} : found->Object;
}

void ArPlaneTracker::OnStart() {
    GetDevice().Layers().SetName(PLANE_LAYER, PLANE_LAYER_NAME);
}

void ArPlaneTracker::OnEnable() {
    for (const Shown& shown : _shown) {
        if (shown.Object) {
            shown.Object->SetActive(true);
        }
    }
    // Planes found while the tracker was off are added now and not at the next update.
    Sync();
}

void ArPlaneTracker::OnUpdate() {
    Sync();
}

void ArPlaneTracker::OnDisable() {
    for (const Shown& shown : _shown) {
        if (shown.Object) {
            shown.Object->SetActive(false);
        }
    }
}

void ArPlaneTracker::OnDestroy() {
    for (const Shown& shown : _shown) {
        if (shown.Object) {
            shown.Object->Destroy();
        }
    }
    _shown.clear();
    _planes.clear();
}

void ArPlaneTracker::Sync() {
    const ArTracking& tracking = GetDevice().Service<ArTracking>();
    // The tracking forgets its planes when it is configured anew; so do we.
    bool forgotten = _planes.size() > tracking.Planes().size();
    // Our list must be the start of the service's list. Ours 1, 2 against 1, 2, 3 only adds 3,
    // while 4, 5 differs at the first id and drops everything. The size test comes first because
    // the loop indexes the service's list by our positions.
    for (std::size_t i = 0; !forgotten && i < _planes.size(); ++i) {
        forgotten = _planes[i].Id != tracking.Planes()[i].Id;
    }
    if (forgotten) {
        for (const Shown& shown : _shown) {
            if (shown.Object) {
                shown.Object->Destroy();
            }
        }
        _shown.clear();
        _planes.clear();
    }
    if (_planes.size() == tracking.Planes().size()) {
        return;
    }
    for (std::size_t i = _planes.size(); i < tracking.Planes().size(); ++i) {
        MakePlaneObject(tracking.Planes()[i]);
        _planes.push_back(tracking.Planes()[i]);
    }
    // Physics ray casts in this frame must already find the new planes.
    GetDevice().Service<engine::PhysicsWorld>().SyncPoses();
    // Raised after the objects exist and physics has their poses, so a handler can cast rays at
    // once.
    PlanesChanged.Raise();
}

void ArPlaneTracker::MakePlaneObject(const ArPlane& plane) {
    engine::Handle<engine::SceneObject> object =
        GetWorld().CreateObject(fmt::format("ARPlane {}", plane.Id));
    object->SetLayer(PLANE_LAYER);
    object->SetPositionAndRotation(plane.Center, plane.Rotation);

    // The outline must have at least one point. Starting from it and not from zero keeps the box
    // right for outlines that lie to one side of the centre.
    engine::Vector2 low = plane.Outline.front();
    engine::Vector2 high = low;
    for (const engine::Vector2& point : plane.Outline) {
        low = glm::min(low, point);
        high = glm::max(high, point);
    }
    // The slab lies below the plane, so that a ray from above meets its top
    // face exactly on the surface.
    const engine::Vector2 middle = (low + high) * 0.5f;
    // For an outline from (-1, 0) to (3, 2) the box is 4 by 2 around (1, 1). The box covers the
    // bounds, so for an outline that is not a rectangle it reaches past the edge.
    object->AddComponent<engine::BoxCollider>(
        engine::Vector3(high.x - low.x, COLLIDER_THICKNESS, high.y - low.y),
        engine::Vector3(middle.x, -COLLIDER_THICKNESS * 0.5f, middle.y));

    auto line = object->AddComponent<engine::LineRenderer>();
    line->StartWidth = line->EndWidth = 0.01f;
    for (const engine::Vector2& point : plane.Outline) {
        line->AddPosition({point.x, 0.0f, point.y});
    }
    // The first point is added again to close the line.
    line->AddPosition({plane.Outline.front().x, 0.0f, plane.Outline.front().y});
    _shown.push_back(Shown{plane.Id, object});
}

}  // namespace vellumbra::xr
