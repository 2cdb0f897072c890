#include "players/player_avatar_data_handler.hpp"

#include <algorithm>

#include "players/avatar_catalog.hpp"

namespace vellumbra {
namespace {

void SetChildActive(engine::SceneObject& holder, std::size_t index, bool active) {
    if (engine::SceneObject* child = holder.Child(index)) {
        child->SetActive(active);
    }
}

}  // namespace

void PlayerAvatarDataHandler::OnCreate() {
    engine::Settings& settings = GetDevice().GetSettings();
    // A stored string that is short, long, or holds characters naming no
    // option (an older build with other components, a hand edit) is repaired
    // here, so that no digit the lobby stores points past its component.
    _optionNumberHolder = RepairAvatarString(settings.GetString(AVATAR_SETTING), OptionCounts());
    settings.SetString(AVATAR_SETTING, _optionNumberHolder);

    engine::Log& log = GetDevice().GetLog();
    for (std::size_t i = 0; i < _optionObjectHolders.size(); ++i) {
        const char digit = _optionNumberHolder[i];
        log.Info("Avatar component {} shows option {}", i, digit);
        engine::SceneObject* holder = _optionObjectHolders[i].Get();
        if (holder == nullptr) {
            continue;
        }
        const std::size_t chosen = static_cast<std::size_t>(digit - '0');
        for (std::size_t child = 0; child < holder->ChildCount(); ++child) {
            SetChildActive(*holder, child, child == chosen);
        }
    }
}

void PlayerAvatarDataHandler::GoLeft(int holderIndex) {
    Step(holderIndex, false);
}

void PlayerAvatarDataHandler::GoRight(int holderIndex) {
    Step(holderIndex, true);
}

void PlayerAvatarDataHandler::AssignLeftListener(engine::Button& button, int value) {
    button.RemoveRunTimeClickActions();
    button.AddClickAction([this, value] { GoLeft(value); }, this);
}

void PlayerAvatarDataHandler::AssignRightListener(engine::Button& button, int value) {
    button.RemoveRunTimeClickActions();
    button.AddClickAction([this, value] { GoRight(value); }, this);
}

std::vector<std::size_t> PlayerAvatarDataHandler::OptionCounts() const {
    std::vector<std::size_t> counts;
    counts.reserve(_optionObjectHolders.size());
    for (const engine::Handle<engine::SceneObject>& holder : _optionObjectHolders) {
        // Children past the tenth have no digit; they are never chosen.
        counts.push_back(holder ? std::min(holder->ChildCount(), MAX_AVATAR_OPTIONS) : 0);
    }
    return counts;
}

void PlayerAvatarDataHandler::Step(int holderIndex, bool right) {
    engine::Log& log = GetDevice().GetLog();
    log.Info("Object: {}", holderIndex);
    if (holderIndex < 0 || static_cast<std::size_t>(holderIndex) >= _optionObjectHolders.size() ||
        !_optionObjectHolders[static_cast<std::size_t>(holderIndex)]) {
        log.Warning("PlayerAvatarDataHandler has no option holder {}; the avatar stays as it is",
                    holderIndex);
        return;
    }
    const std::size_t index = static_cast<std::size_t>(holderIndex);
    engine::SceneObject& holder = *_optionObjectHolders[index];

    // The stored string, not _optionNumberHolder: another chooser may have
    // stepped other components since this one last wrote, and building on the
    // old copy would undo those steps.
    engine::Settings& settings = GetDevice().GetSettings();
    const std::vector<std::size_t> counts = OptionCounts();
    std::string avatar = RepairAvatarString(settings.GetString(AVATAR_SETTING), counts);
    const std::size_t current = static_cast<std::size_t>(avatar[index] - '0');
    log.Info("Avatar option: {}", current);

    const std::size_t count = counts[index];
    if (count == 0) {
        return;
    }
    const std::size_t next = right ? NextOption(current, count) : PreviousOption(current, count);
    SetChildActive(holder, current, false);
    SetChildActive(holder, next, true);

    avatar[index] = AvatarDigit(next);
    _optionNumberHolder = avatar;
    settings.SetString(AVATAR_SETTING, _optionNumberHolder);
}

}  // namespace vellumbra
