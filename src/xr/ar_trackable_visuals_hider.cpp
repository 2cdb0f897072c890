/*
 * Switches off the renderers of detected planes and of the point cloud while the component is
 * enabled, and switches them on when it is disabled. The two trackers are looked up on the same
 * object at each call, and either may be absent. Hiding is repeated in each update, so renderers
 * that appear after OnEnable are caught too.
 */
#include "vellumbra/xr/ar_trackable_visuals_hider.hpp"

#include "vellumbra/engine/device.hpp"
#include "vellumbra/engine/render/renderer.hpp"
#include "vellumbra/engine/scene_object.hpp"
#include "vellumbra/xr/ar_plane_tracker.hpp"
#include "vellumbra/xr/ar_point_cloud_tracker.hpp"
#include "vellumbra/xr/ar_tracking.hpp"

namespace vellumbra::xr {
namespace {

// Inactive children are included, so one activated later already has the right setting. A null
// root is skipped.
void ShowRenderers(engine::SceneObject* root, bool visible) {
    if (root == nullptr) {
        return;
    }
    for (auto& renderer :
         root->GetComponentsInChildren<engine::Renderer>(engine::Inactive::Include)) {
        if (renderer->IsEnabled() != visible) {
            renderer->SetEnabled(visible);
        }
    }
}

}  // namespace

void ArTrackableVisualsHider::OnEnable() {
    ShowVisuals(false);
}

void ArTrackableVisualsHider::OnUpdate() {
    ShowVisuals(false);
}

// No earlier state is stored, so the renderers reached here end up enabled whatever they were
// before hiding.
void ArTrackableVisualsHider::OnDisable() {
    ShowVisuals(true);
}

void ArTrackableVisualsHider::ShowVisuals(bool visible) {
    if (auto planes = Object().GetComponent<ArPlaneTracker>()) {
        // The device's list, not the tracker's: a disabled tracker reports no
        // planes but keeps their objects for when it comes back.
        for (const ArPlane& plane : GetDevice().Service<ArTracking>().Planes()) {
            ShowRenderers(planes->PlaneObject(plane.Id).Get(), visible);
        }
    }
    if (auto cloud = Object().GetComponent<ArPointCloudTracker>()) {
        ShowRenderers(cloud->CloudObject().Get(), visible);
    }
}

}  // namespace vellumbra::xr
