/*
 * Switches a button between two pictures: start-up finds the picture element and button, then each
 * click runs ToggleSprite, which flips the state and has ShowState display it.
 */
#include "ui/button_toggle_handler.hpp"

namespace vellumbra {

void ButtonToggleHandler::OnStart() {
    engine::SceneObject& self = Object();
    if (_imageChildIndex < 0) {
        _myImage = self.GetComponent<engine::ImageElement>();
    } else if (static_cast<std::size_t>(_imageChildIndex) < self.ChildCount()) {
        _myImage = self.Child(static_cast<std::size_t>(_imageChildIndex))
                       ->GetComponent<engine::ImageElement>();
    }
    // Not fatal: clicks still flip the state, but ShowState does nothing.
    if (!_myImage) {
        GetDevice().GetLog().Warning(
            "ButtonToggleHandler on \"{}\" finds no picture element (child index {})", self.Name(),
            _imageChildIndex);
    }
    _myButton = self.GetComponent<engine::Button>();
    _currentState = 0;
    ShowState();
    if (_myButton) {
        _myButton->SetInteractable(_isEnabledAtStart);
        _myButton->AddClickAction([this] { ToggleSprite(); }, this);
    }
}

void ButtonToggleHandler::ToggleSprite() {
    // Maps 0 to 1 and 1 to 0.
    _currentState = 1 - _currentState;
    ShowState();
}

void ButtonToggleHandler::ShowState() {
    if (_myImage) {
        _myImage->Picture = _currentState == 0 ? _sprite1 : _sprite2;
    }
}

}  // namespace vellumbra
