#pragma once

#include "vellumbra/engine/component.hpp"
#include "vellumbra/engine/event.hpp"

namespace vellumbra::engine {

// Base of the widgets that take pointer input (buttons, toggles, text inputs).
// UiEvents hands a press, release or click to the nearest control on the
// topmost element hit or above it; a control that is not interactable in the
// hierarchy swallows it without reacting.
class UiControl : public Component {
public:
    // The control's own switch.
    bool IsInteractable() const { return _interactable; }
    void SetInteractable(bool interactable) { _interactable = interactable; }
    // The own switch, the component enabled on an active object, and every
    // opacity group on the object and above it interactable.
    bool IsInteractableInHierarchy() const;

    // Raised, immediately, when a pointer goes down on the control and when
    // that pointer comes up again (wherever it is then).
    Event<> Pressed;
    Event<> Released;

    // Called by UiEvents for a pointer released over the control that it was
    // pressed on, only while the control is interactable in the hierarchy.
    virtual void HandleClick() {}

private:
    bool _interactable = true;
};

}  // namespace vellumbra::engine
