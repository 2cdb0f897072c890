#pragma once

#include <cstddef>
#include <vector>

#include "vellumbra/engine/component.hpp"
#include "vellumbra/engine/event.hpp"
#include "vellumbra/engine/handle.hpp"
#include "vellumbra/engine/scene_object.hpp"
#include "vellumbra/xr/ar_tracking.hpp"

namespace vellumbra::xr {

// Shows the device's detected planes in the scene: one root object per plane,
// named "ARPlane <id>", on the plane layer, at the plane's centre pose, with a
// thin box collider whose top face is the plane and which covers the outline's
// bounding rectangle, and a closed line along the outline. Physics ray casts
// with the plane layer in their mask hit these; ArTracking::Raycast is the
// exact test against the outline itself.
//
// Plane objects are made in the frame a plane appears (at the tracker's
// per-frame hook, or when it is enabled), deactivated while the tracker is
// disabled and destroyed with it.
class ArPlaneTracker : public engine::Component {
public:
    static constexpr int PLANE_LAYER = 11;
    static constexpr const char* PLANE_LAYER_NAME = "ARPlane";
    // The collider's thickness below the plane, metres.
    static constexpr float COLLIDER_THICKNESS = 0.01f;

    // Raised (immediately, inside the tracker's hook) after plane objects were
    // made for planes that appeared since the last time.
    engine::Event<> PlanesChanged;

    // The planes this tracker shows: every detected plane while it is enabled
    // and has run, none otherwise.
    std::size_t PlaneCount() const;
    const std::vector<ArPlane>& Planes() const;
    // The object that shows the plane with this id, or an empty handle.
    engine::Handle<engine::SceneObject> PlaneObject(int planeId) const;

protected:
    // Names the plane layer in the device's layer table.
    void OnStart() override;
    void OnEnable() override;
    void OnUpdate() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    void Sync();
    void MakePlaneObject(const ArPlane& plane);

    struct Shown {
        int PlaneId = 0;
        engine::Handle<engine::SceneObject> Object;
    };
    std::vector<Shown> _shown;
    std::vector<ArPlane> _planes;  // the planes of _shown, in the same order
    std::vector<ArPlane> _none;
};

}  // namespace vellumbra::xr
