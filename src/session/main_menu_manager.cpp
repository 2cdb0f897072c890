#include "session/main_menu_manager.hpp"

namespace vellumbra {

void MainMenuManager::OnStart() {
    isMenuActive = false;
    if (_mainMenuPanel) {
        _mainMenuPanel->FadeOut();
    }
    if (_mainMenuButton) {
        _mainMenuButton->AddClickAction([this] { ToggleMenu(); }, this);
    }
    if (!_mainMenuPanel) {
        GetDevice().GetLog().Warning("MainMenuManager on {} has no menu panel", Object().Name());
        return;
    }
    engine::SceneObject& panel = _mainMenuPanel->Object();
    for (std::size_t i = 0; i < panel.ChildCount(); ++i) {
        if (engine::Handle<engine::Button> entry = panel.Child(i)->GetComponent<engine::Button>()) {
            entry->AddClickAction([this] { ClosePanel(); }, this);
        }
    }
}

void MainMenuManager::ToggleMenu() {
    if (!_mainMenuPanel) {
        return;
    }
    if (isMenuActive) {
        _mainMenuPanel->FadeOut();
        MovePanelTo(CLOSED_X);
        isMenuActive = false;
    } else {
        _mainMenuPanel->FadeIn();
        MovePanelTo(OPEN_X);
        isMenuActive = true;
    }
}

void MainMenuManager::ClosePanel() {
    if (_menuButton) {
        _menuButton->ToggleSprite();
    }
    if (_mainMenuPanel) {
        _mainMenuPanel->FadeOut();
        MovePanelTo(CLOSED_X);
    }
    isMenuActive = false;
}

void MainMenuManager::MovePanelTo(float x) {
    engine::SceneObject& panel = _mainMenuPanel->Object();
    engine::Tweens& tweens = GetDevice().Service<engine::Tweens>();
    engine::Handle<engine::RectElement> element = panel.GetComponent<engine::RectElement>();
    if (!element) {
        tweens.MoveAxisTo(panel.Self(), engine::Tweens::Axis::X, x, MOVE_SECONDS)
            .SetEase(engine::Tweens::DEFAULT_MOVE_EASE);
        return;
    }
    // A UI panel is placed by its element, in pixels from its parent's corner,
    // while the target is a screen position: the parent's corner is taken off
    // at every step, in case the parent moves as well.
    tweens
        .Value([element] { return element ? element->WorldRect().Min.x : 0.0f; },
               [element](float screenX) {
                   if (element) {
                       const float parentX = element->WorldRect().Min.x - element->Position.x;
                       element->Position.x = screenX - parentX;
                   }
               },
               x, MOVE_SECONDS)
        .SetEase(engine::Tweens::DEFAULT_MOVE_EASE)
        .Owner(panel.Self());
}

}  // namespace vellumbra
