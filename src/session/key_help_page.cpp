/*
 * Fills the help label from the current view mode. Each update asks the mode manager for the mode
 * and passes it to a static function that maps it to fixed text, so nothing is stored between
 * frames and a mode change appears at the next update.
 */
#include "session/key_help_page.hpp"

#include "ar/ar_mode_manager.hpp"

namespace vellumbra {

std::string KeyHelpPage::KeysText(int viewMode) {
    switch (viewMode) {
        case ARModeManager::PC_MODE:
            return "Arrows or WASD: walk.   T and B: up and down.\n"
                   "Alt: mouse look on or off (move the mouse to look around).\n"
                   "H: hide yourself from the others.   R: show yourself again.\n"
                   "Hold P: pick up an object (objects mode).   Click the buttons for the rest.\n"
                   "F1: this help.";
        case ARModeManager::SCREEN_MODE:
            return "Left pad: walk.   Right pad: look around.\n"
                   "UP and DOWN: rise and sink.   Turn the phone to look around.\n"
                   "Tap the buttons for the rest.   F1: this help.";
        case ARModeManager::AR_MODE:
            return "Tap a surface to place the room.\n"
                   "MOVE ROOM unlocks it: tap another surface to move it there, then lock it.\n"
                   "Drag the side table to move it; while the room is unlocked it turns too.\n"
                   "Tap the buttons for the rest.   F1: this help.";
        // Takes LOBBY (-1) and also any mode without a case of its own, so the label is not left
        // empty.
        default:
            return "Tab: the next field.   Shift+Tab: the previous one.\n"
                   "Return: CREATE or JOIN once it is offered.\n"
                   "F1: this help.   The keys of the room are listed here once you are in it.";
    }
}

void KeyHelpPage::OnUpdate() {
    if (!_text) {
        return;
    }
    auto manager = ARModeManager::Instance(GetDevice());
    // A scene without a mode manager counts as the lobby; its absence is not an error.
    _text->Text = KeysText(manager ? manager->CurrentARMode : LOBBY);
}

}  // namespace vellumbra
