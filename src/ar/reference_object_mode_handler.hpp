#pragma once

#include "platform/engine.hpp"
#include "platform/xr.hpp"

namespace vellumbra {

class ARSelectionInteractableUIBlocked;

// On the room's reference object: switches the object's own selection and
// rotation gestures off for good when created, so the room moves only through
// the touch and tap placement, never through the toolkit's gestures. Fields
// left empty by the scene are looked up on the object.
class ReferenceObjectModeHandler : public engine::Component {
public:
    engine::Handle<ARSelectionInteractableUIBlocked> _selectionInteractable;
    engine::Handle<xr::RotationInteractable> _rotationInteractable;

protected:
    void OnCreate() override;
};

}  // namespace vellumbra
