/*
 * Raises the shared event before setting the flag, and the flag only if a component is bound.
 */
#include "ar/end_ui_animation.hpp"

#include "ar/ar_placement_interactables.hpp"

namespace vellumbra {

void EndUIAnimation::StopAnimation() {
    onPlacedObject(GetDevice()).Raise();
    if (aRPlacementInteractableUIBlocked) {
        aRPlacementInteractableUIBlocked->isObjectPlaced = true;
    }
}

}  // namespace vellumbra
