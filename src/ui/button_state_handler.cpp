/*
 * Polls the button each frame to recolour its label, so no state-change event is needed.
 */
#include "ui/button_state_handler.hpp"

namespace vellumbra {

void ButtonStateHandler::OnStart() {
    _ref = Object().GetComponent<engine::Button>();
    _text = Object().GetComponentInChildren<engine::Label>();
}

void ButtonStateHandler::OnUpdate() {
    // Both are looked up only once, at start.
    if (!_ref || !_text) {
        return;
    }
    _text->Color = _ref->IsInteractable() ? ENABLED_TEXT_COLOR : _ref->DisabledColor;
}

}  // namespace vellumbra
