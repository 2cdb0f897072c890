/*
 * Fills empty handles from its own object, then disables both gesture components. A handle set in
 * the scene wins, and a component found neither way is skipped.
 */
#include "ar/reference_object_mode_handler.hpp"

#include "ar/ar_placement_interactables.hpp"

namespace vellumbra {

void ReferenceObjectModeHandler::OnCreate() {
    if (!_selectionInteractable) {
        _selectionInteractable = Object().GetComponent<ARSelectionInteractableUIBlocked>();
    }
    if (!_rotationInteractable) {
        _rotationInteractable = Object().GetComponent<xr::RotationInteractable>();
    }
    if (_selectionInteractable) {
        _selectionInteractable->SetEnabled(false);
    }
    if (_rotationInteractable) {
        _rotationInteractable->SetEnabled(false);
    }
}

}  // namespace vellumbra
