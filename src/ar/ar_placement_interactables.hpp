#pragma once

#include <vector>

#include "platform/engine.hpp"
#include "platform/xr.hpp"

namespace vellumbra {

// The gesture placer: a second way to place the room, by a completed tap on a
// detected surface. It takes the surface's rotation and turns the room -45
// degrees per peer, a single peer included. A tap that starts on the user
// interface never starts; a locked room is never moved.
class ARPlacementInteractableSingle : public xr::GestureInteractable {
public:
    struct Shared {
        // Raised on the first placement. Nothing in the room listens to it.
        engine::Event<> onPlacedObject;
    };
    static engine::Event<>& onPlacedObject(engine::Device& device) {
        return device.State<Shared>().onPlacedObject;
    }

    engine::Handle<engine::SceneObject> _referenceObject;
    // For scene bindings; the component never raises it.
    engine::Event<ARPlacementInteractableSingle&, engine::SceneObject&> onObjectPlaced;

    xr::GestureKind HandledKind() const override { return xr::GestureKind::Tap; }
    bool CanStartManipulation(const xr::Gesture& gesture) override;
    void OnEndManipulation(const xr::Gesture& gesture) override;

private:
    // Reused for every tap.
    std::vector<xr::ArRaycastHit> _hits;
};

// The toolkit's placement component, not started from the user interface;
// once isObjectPlaced, only a tap on nothing or on the room starts it.
class ARPlacementInteractableUIBlocked : public xr::PlacementInteractable {
public:
    bool isObjectPlaced = false;

    bool CanStartManipulation(const xr::Gesture& gesture) override;
};

// The room's rule for the toolkit's gestures that change content: none that
// starts on the user interface at `startPosition`, and none while the room is
// locked (when the scene has an environment manager).
bool CanStartRoomGesture(engine::Device& device, engine::Vector2 startPosition);

// The toolkit's selection component, not started from the user interface nor
// while the room is locked (when the room has an environment manager).
class ARSelectionInteractableUIBlocked : public xr::SelectionInteractable {
public:
    bool CanStartManipulation(const xr::Gesture& gesture) override;
};

}  // namespace vellumbra
