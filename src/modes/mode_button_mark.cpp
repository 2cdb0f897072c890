/*
 * Copies one ModeStatus entry, picked by the button's sibling index, onto the mark; a missing
 * manager or an index past the end counts as off.
 */
#include "modes/mode_button_mark.hpp"

#include "modes/room_environment_manager.hpp"

namespace vellumbra {

void ModeButtonMark::OnUpdate() {
    if (!_mark) {
        return;
    }
    auto manager = RoomEnvironmentManager::Instance(GetDevice());
    const std::size_t index = Object().SiblingIndex();
    const bool isOn = manager && index < manager->ModeStatus.size() && manager->ModeStatus[index];
    if (_mark->ActiveSelf() != isOn) {
        _mark->SetActive(isOn);
    }
}

}  // namespace vellumbra
