/*
 * Slides and fades the menu panel, with isMenuActive recording which way the next toggle goes. The
 * start step hides the panel and connects the clicks: the menu button toggles, while a panel entry
 * closes. Both paths pair a fade with a slide through one helper.
 */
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
    // Only buttons on direct children are connected, and only those present now; entries added
    // later would not close the menu.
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
    // An entry closed the menu here, not the menu button, so the picture has to be flipped
    // explicitly; ToggleMenu makes no such call.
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
    // Callers must have checked _mainMenuPanel, which is used here without a test.
    engine::SceneObject& panel = _mainMenuPanel->Object();
    engine::Tweens& tweens = GetDevice().Service<engine::Tweens>();
    engine::Handle<engine::RectElement> element = panel.GetComponent<engine::RectElement>();
    if (!element) {
        tweens.MoveAxisTo(panel.Self(), engine::Tweens::Axis::X, x, MOVE_SECONDS)
            .SetEase(engine::Tweens::DEFAULT_MOVE_EASE);
        return;
    }
    // A UI panel is placed by its element; the target is interface pixels
    // from the screen's left edge, turned into screen pixels at every step
    // (the window may be resized meanwhile) and reached through Position, in
    // case the parent moves as well.
    engine::Device* device = &GetDevice();
    tweens
        .Value(
            [element, device] {
                // Converts screen pixels to interface pixels: at a scale of 2, a left edge at -800
                // reads as -400, and the open target of 50 is placed at 100.
                return element ? element->WorldRect().Min.x /
                                     device->Service<engine::Screen>().UiScale()
                               : 0.0f;
            },
            [element, device](float interfaceX) {
                if (element) {
                    const float scale = device->Service<engine::Screen>().UiScale();
                    // Only the left edge is driven; the current lower y bound is passed back so
                    // the slide stays horizontal.
                    element->PlaceMinAt({interfaceX * scale, element->WorldRect().Min.y});
                }
            },
            x, MOVE_SECONDS)
        .SetEase(engine::Tweens::DEFAULT_MOVE_EASE)
        .Owner(panel.Self());
}

}  // namespace vellumbra
