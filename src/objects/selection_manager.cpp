/*
 * Runs the selection cycle each frame through three parts looked up once at creation; the
 * selection handle is carried from one frame to the next so that its look can be undone.
 */
#include "objects/selection_manager.hpp"

namespace vellumbra {

void SelectionManager::OnCreate() {
    engine::SceneObject& object = Object();
    _rayProvider = object.GetComponent<IRayProvider>();
    _selector = object.GetComponent<ISelector>();
    _selectionResponse = object.GetComponent<ISelectionResponse>();
    if (!_rayProvider || !_selector || !_selectionResponse) {
        GetDevice().GetLog().Warning(
            "SelectionManager on \"{}\" needs a ray provider, a selector and a selection "
            "response on its object; it selects nothing",
            object.Name());
    }
}

void SelectionManager::OnUpdate() {
    if (!_rayProvider || !_selector || !_selectionResponse) {
        return;
    }
    // A selection destroyed since the last frame has nothing left to undo.
    if (_currentSelection) {
        // Comes before the new select: for an object that stays selected, the reverse order would
        // end the frame with its look undone.
        _selectionResponse->OnDeselect(*_currentSelection);
    }
    _selector->Check(_rayProvider->CreateRay());
    _currentSelection = _selector->GetSelection();
    if (_currentSelection) {
        _selectionResponse->OnSelect(*_currentSelection);
    }
}

}  // namespace vellumbra
