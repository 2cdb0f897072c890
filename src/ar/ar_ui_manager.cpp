/*
 * Shows at most one placement hint at a time, chosen from the view mode and the number of planes
 * found. PlayARUI runs on each mode change and again from OnUpdate, which polls the tracker for
 * the first plane. FadeOutARUI runs when the touch placer first puts the room down. ARHintAnimator
 * remembers the current hint, so repeated requests change nothing.
 */
#include "ar/ar_ui_manager.hpp"

#include "ar/ar_mode_manager.hpp"
#include "ar/basic_place_on_plane.hpp"
#include "ui/ui_fader.hpp"

namespace vellumbra {

void ARHintAnimator::ShowFindPlaneHint() {
    Show(Hint::FindPlane);
}

void ARHintAnimator::ShowTapToPlaceHint() {
    Show(Hint::TapToPlace);
}

void ARHintAnimator::FadeOutHint() {
    if (auto fader = FaderOf(_current)) {
        fader->FadeOut();
    }
    _current = Hint::None;
}

// The early return keeps a repeated request from restarting the fade. FadeOutHint resets _current
// to None, so the new hint must be stored after that call.
void ARHintAnimator::Show(Hint hint) {
    if (hint == _current) {
        return;
    }
    FadeOutHint();
    if (auto fader = FaderOf(hint)) {
        fader->Object().SetActive(true);
        fader->FadeIn();
    }
    _current = hint;
}

engine::Handle<UIFader> ARHintAnimator::FaderOf(Hint hint) const {
    switch (hint) {
        case Hint::FindPlane:
            return _findPlaneHint;
        case Hint::TapToPlace:
            return _tapToPlaceHint;
        case Hint::None:
            break;
    }
    return {};
}

void ARUIManager::OnCreate() {
    engine::Device& device = GetDevice();
    if (_sessionOrigin) {
        _planeManager = _sessionOrigin->GetComponent<xr::ArPlaneTracker>();
    }
    _animationManager = Object().GetComponent<ARHintAnimator>();
    // Subscribed at creation because ARModeManager raises its first ARModeChanged from OnStart,
    // which a later subscription could miss.
    ARModeManager::ARModeChanged(device).Subscribe<&ARUIManager::PlayARUI>(this);
    BasicPlaceOnPlane::OnPlacedObject(device).Subscribe<&ARUIManager::FadeOutARUI>(this);
    _isPlaneDetected = false;
}

void ARUIManager::OnEnable() {
    _isPlaneDetected = false;
}

void ARUIManager::OnDestroy() {
    engine::Device& device = GetDevice();
    ARModeManager::ARModeChanged(device).Unsubscribe<&ARUIManager::PlayARUI>(this);
    BasicPlaceOnPlane::OnPlacedObject(device).Unsubscribe<&ARUIManager::FadeOutARUI>(this);
}

void ARUIManager::OnUpdate() {
    // The flag makes the switch to the tap hint happen once; polling starts again only after
    // OnEnable clears it.
    if (_isPlaneDetected || CurrentViewMode(GetDevice()) != ARModeManager::AR_MODE) {
        return;
    }
    if (_planeManager && _planeManager->PlaneCount() > 0) {
        _isPlaneDetected = true;
        PlayARUI();
    }
}

void ARUIManager::PlayARUI() {
    engine::Log& log = GetDevice().GetLog();
    log.Info("Playing AR UI");
    if (CurrentViewMode(GetDevice()) != ARModeManager::AR_MODE) {
        return;
    }
    // A missing plane tracker counts as no planes. Entering AR mode with planes already known goes
    // straight to the tap hint.
    if (!_planeManager || _planeManager->PlaneCount() == 0) {
        if (_animationManager) {
            _animationManager->ShowFindPlaneHint();
        }
        log.Info("Showing find a plane");
    } else {
        if (_animationManager) {
            _animationManager->ShowTapToPlaceHint();
        }
        log.Info("Showing Tap to place");
    }
}

void ARUIManager::FadeOutARUI() {
    if (CurrentViewMode(GetDevice()) == ARModeManager::AR_MODE && _animationManager) {
        _animationManager->FadeOutHint();
    }
}

}  // namespace vellumbra
