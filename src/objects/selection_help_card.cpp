#include "objects/selection_help_card.hpp"

#include <algorithm>

#include "modes/room_environment_manager.hpp"

namespace vellumbra {

bool SelectionHelpCard::IsActivityOn(engine::Device& device) {
    auto modes = RoomEnvironmentManager::Instance(device);
    // Mode 0 stands beside the activities and leaves the view to the room.
    return modes && modes->ModeStatus.size() > 1 &&
           std::any_of(modes->ModeStatus.begin() + 1, modes->ModeStatus.end(),
                       [](bool on) { return on; });
}

void SelectionHelpCard::OnUpdate() {
    if (!_card) {
        return;
    }
    const bool shown = _shelf && _shelf->ActiveInHierarchy() && !IsActivityOn(GetDevice());
    if (_card->ActiveSelf() != shown) {
        _card->SetActive(shown);
    }
}

}  // namespace vellumbra
