#pragma once

#include <vector>

#include "vellumbra/engine/component.hpp"
#include "vellumbra/engine/event.hpp"
#include "vellumbra/xr/ar_image_tracking.hpp"

namespace vellumbra::xr {

// One frame's changes of the found images: those found for the first time,
// those tracked in this frame or whose state or pose changed, and those
// removed, each in the order the device found them. The lists live only while the notification is
// raised.
struct ArTrackedImagesChanged {
    std::vector<ArTrackedImage> Added;
    std::vector<ArTrackedImage> Updated;
    std::vector<ArTrackedImage> Removed;
};

// The scene's door to the device's image tracking: while enabled it raises
// TrackedImagesChanged at most once a frame, at the Input step, when an image
// is tracked or the found images changed since it last told. Enabled anew, it reports every image
// found as added (and those it had told of and that are gone as removed).
class ArTrackedImageManager : public engine::Component {
public:
    // Raised immediately, inside the Input step.
    engine::Event<const ArTrackedImagesChanged&> TrackedImagesChanged;

    // The images found as this manager last reported them.
    const std::vector<ArTrackedImage>& Known() const { return _known; }

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    friend class ArImageTracking;
    void Sync(const std::vector<ArTrackedImage>& current);

    std::vector<ArTrackedImage> _known;
};

}  // namespace vellumbra::xr
