#pragma once

#include "vellumbra/engine/component.hpp"

namespace vellumbra::xr {

// Hides what the trackers on its object draw (the outlines of the plane
// tracker's planes and the markers of the point-cloud tracker) while it is
// enabled, so the room stands on the camera image alone. Only the drawing is
// switched: plane colliders keep taking ray casts. Switching it off shows the
// visuals again.
class ArTrackableVisualsHider : public engine::Component {
protected:
    void OnEnable() override;
    // Planes and points that appear later are hidden in the frame they appear.
    void OnUpdate() override;
    void OnDisable() override;

private:
    void ShowVisuals(bool visible);
};

}  // namespace vellumbra::xr
