/*
 * Compares each reported list of tracked images with the previous one, matching by Id, and raises
 * the difference as added, updated and removed images. The manager is registered with the
 * ArImageTracking service while enabled, and _known carries the last list from one Sync to the
 * next.
 */
#include "vellumbra/xr/ar_tracked_image_manager.hpp"

#include <algorithm>

#include "vellumbra/engine/device.hpp"
#include "vellumbra/engine/scene_object.hpp"

namespace vellumbra::xr {

void ArTrackedImageManager::OnEnable() {
    GetDevice().Service<ArImageTracking>().ManagerEnabled(*this);
}

void ArTrackedImageManager::OnDisable() {
    GetDevice().Service<ArImageTracking>().ManagerDisabled(*this);
}

void ArTrackedImageManager::Sync(const std::vector<ArTrackedImage>& current) {
    ArTrackedImagesChanged changes;
    for (const ArTrackedImage& image : current) {
        auto known = std::find_if(_known.begin(), _known.end(),
                                  [&](const ArTrackedImage& seen) { return seen.Id == image.Id; });
        if (known == _known.end()) {
            changes.Added.push_back(image);
        } else if (image.State == ArTrackingState::Tracking || known->State != image.State ||
                   known->Position != image.Position || known->Rotation != image.Rotation) {
            // An image in the Tracking state counts as updated on every Sync, even if it did not
            // move; any other needs a changed state or pose.
            changes.Updated.push_back(image);
        }
    }
    for (const ArTrackedImage& seen : _known) {
        const bool gone =
            std::none_of(current.begin(), current.end(),
                         [&](const ArTrackedImage& image) { return image.Id == seen.Id; });
        if (gone) {
            // The current list no longer has this image, so the event carries the data last seen.
            changes.Removed.push_back(seen);
        }
    }
    // Stored before the event is raised, so a handler that leads to another Sync is compared with
    // this list.
    _known = current;
    if (!changes.Added.empty() || !changes.Updated.empty() || !changes.Removed.empty()) {
        TrackedImagesChanged.Raise(changes);
    }
}

}  // namespace vellumbra::xr
