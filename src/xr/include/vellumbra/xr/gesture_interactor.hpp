#pragma once

#include <vector>

#include "vellumbra/engine/component.hpp"
#include "vellumbra/engine/handle.hpp"
#include "vellumbra/engine/layers.hpp"
#include "vellumbra/xr/ar_plane_tracker.hpp"
#include "vellumbra/xr/gesture_interactable.hpp"

namespace vellumbra::xr {

// Recognises gestures from the device's input and drives the enabled
// GestureInteractable components of the scene with them, in the order they
// were created. It follows one
// gesture at a time: the first touch, or the primary pointer button while no
// finger is down. A touch is a tap while it stays within TapMaxMovementPixels
// of where it went down; lifted within TapMaxSeconds of real time it completes
// the tap. Moving further ends the tap cancelled and begins a drag; holding
// longer ends the tap cancelled. Switching the interactor off ends its gesture
// cancelled. Everything runs in the interactor's per-frame hook.
class GestureInteractor : public engine::Component {
public:
    float TapMaxSeconds = 0.5f;
    float TapMaxMovementPixels = 20.0f;
    // The layers a physics ray from the main camera looks at to find the
    // gesture's target object: all but "Ignore Raycast" and the plane layer,
    // since a plane under the finger is not an object to manipulate.
    engine::LayerMask TargetMask =
        engine::LayerTable::DEFAULT_RAYCAST_MASK & ~engine::LayerBit(ArPlaneTracker::PLANE_LAYER);

    // The gesture under way, or null.
    const Gesture* CurrentGesture() const { return _isActive ? &_gesture : nullptr; }

protected:
    void OnUpdate() override;
    void OnDisable() override;

private:
    void Begin(int fingerId, engine::Vector2 position);
    void Move(engine::Vector2 position);
    void End(bool cancelled);
    void BeginKind(GestureKind kind);
    void EndKind(bool cancelled);
    engine::Handle<engine::SceneObject> TargetAt(engine::Vector2 position);

    Gesture _gesture;
    bool _isActive = false;
    std::vector<engine::Handle<GestureInteractable>> _taking;
};

}  // namespace vellumbra::xr
