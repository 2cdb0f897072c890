#include "ar/lock_button_handler.hpp"

#include "ar/ar_environment_manager.hpp"
#include "ar/ar_mode_manager.hpp"

namespace vellumbra {

void LockButtonHandler::OnCreate() {
    engine::Device& device = GetDevice();
    if (_lockButtonHolder) {
        _lockButton = _lockButtonHolder->GetComponent<engine::Button>();
    }
    if (_lockText) {
        _lockText->Text = MOVE_ROOM_LABEL;
    }
    ARModeManager::ARModeChanged(device).Subscribe<&LockButtonHandler::SetLockButton>(this);
    if (_lockButton) {
        _lockButton->AddClickAction([this] { ToggleLockButton(); }, this);
    }
    if (auto onScreen = OnScreenButton()) {
        onScreen->AddClickAction([this] { ToggleLockButton(); }, this);
    }
    if (_onScreenLockButton) {
        _onScreenLockButton->SetActive(false);
    }
}

void LockButtonHandler::OnStart() {
    SetLockButton();
}

void LockButtonHandler::OnDestroy() {
    ARModeManager::ARModeChanged(GetDevice()).Unsubscribe<&LockButtonHandler::SetLockButton>(this);
    if (_lockButton) {
        _lockButton->RemoveRunTimeClickActions();
    }
    if (auto onScreen = OnScreenButton()) {
        onScreen->RemoveRunTimeClickActions();
    }
}

void LockButtonHandler::SetLockButton() {
    engine::Device& device = GetDevice();
    const bool isARMode = CurrentViewMode(device) == ARModeManager::AR_MODE;
    if (_lockButton) {
        _lockButton->SetInteractable(isARMode);
    }
    // Entering AR mode relocks the room, whether the environment manager has
    // heard of the change yet or not; other modes keep the lock as it was.
    auto environment = AREnvironmentManager::Instance(device);
    const bool isLocked = isARMode || !environment || environment->_isRefObjectLocked;
    if (_lockText) {
        _lockText->Text = isLocked ? MOVE_ROOM_LABEL : PLACE_ROOM_LABEL;
    }
    // The on-screen button shows only while an unlocked room can be moved,
    // which is in AR mode only, and a mode change leaves the room locked there.
    if (_onScreenLockButton) {
        _onScreenLockButton->SetActive(false);
    }
}

void LockButtonHandler::ToggleLockButton() {
    engine::Device& device = GetDevice();
    auto environment = AREnvironmentManager::Instance(device);
    const bool isLocked = !environment || environment->_isRefObjectLocked;
    if (_lockText) {
        _lockText->Text = isLocked ? PLACE_ROOM_LABEL : MOVE_ROOM_LABEL;
    }
    if (_onScreenLockButton) {
        _onScreenLockButton->SetActive(isLocked);
    }
    ToggleLock(device).Raise();
}

engine::Handle<engine::Button> LockButtonHandler::OnScreenButton() const {
    return _onScreenLockButton ? _onScreenLockButton->GetComponent<engine::Button>()
                               : engine::Handle<engine::Button>{};
}

}  // namespace vellumbra
