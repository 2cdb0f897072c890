#include "players/avatar_options_handler.hpp"

#include <algorithm>
#include <cstddef>
#include <string>

#include "players/avatar_catalog.hpp"

namespace vellumbra {

void AvatarOptionsHandler::OnCreate() {
    // Removing first keeps a reloaded lobby from piling a second step onto
    // every click.
    if (_leftButton) {
        _leftButton->RemoveRunTimeClickActions();
        _leftButton->AddClickAction([this] { GoLeft(); }, this);
    }
    if (_rightButton) {
        _rightButton->RemoveRunTimeClickActions();
        _rightButton->AddClickAction([this] { GoRight(); }, this);
    }
}

void AvatarOptionsHandler::GoLeft() {
    Step(false);
}

void AvatarOptionsHandler::GoRight() {
    Step(true);
}

void AvatarOptionsHandler::Step(bool right) {
    engine::Settings& settings = GetDevice().GetSettings();
    engine::Log& log = GetDevice().GetLog();
    const std::string stored = settings.GetString(AVATAR_SETTING);
    log.Info("Avatar string: {}", stored);

    engine::SceneObject& holder = Object();
    // Children past the tenth have no digit; they are never chosen.
    const std::size_t count = std::min(holder.ChildCount(), MAX_AVATAR_OPTIONS);
    std::size_t current = count;
    for (std::size_t i = 0; i < count; ++i) {
        if (holder.Child(i)->ActiveSelf()) {
            current = i;
            break;
        }
    }
    if (current == count) {
        return;
    }
    const std::size_t next = right ? NextOption(current, count) : PreviousOption(current, count);
    holder.Child(current)->SetActive(false);
    holder.Child(next)->SetActive(true);

    // Built over the stored string, repaired first: a short or damaged one
    // would otherwise lose this step, and the shown option would disagree
    // with the stored one.
    std::string avatar = RepairAvatarString(stored);
    if (_index >= 0 && static_cast<std::size_t>(_index) < avatar.size()) {
        avatar[static_cast<std::size_t>(_index)] = AvatarDigit(next);
    } else {
        log.Warning(
            "AvatarOptionsHandler index {} names no avatar component; its digit is not stored",
            _index);
    }
    log.Info("New avatar string: {}", avatar);
    settings.SetString(AVATAR_SETTING, avatar);
}

}  // namespace vellumbra
