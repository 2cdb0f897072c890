#pragma once

#include "platform/engine.hpp"
#include "platform/tween.hpp"
#include "ui/button_toggle_handler.hpp"
#include "ui/ui_fader.hpp"

namespace vellumbra {

// The slide-in menu. Closed: the panel is transparent with its left edge at
// CLOSED_X interface pixels from the screen's left edge; open: visible at
// OPEN_X. The menu button opens and
// closes it; choosing any entry (a button on a child of the panel) closes it
// and flips the menu button's picture back.
class MainMenuManager : public engine::Component {
public:
    static constexpr float CLOSED_X = -400.0f;
    static constexpr float OPEN_X = 50.0f;
    static constexpr double MOVE_SECONDS = 0.5;

    // Scene settings.
    engine::Handle<engine::Button> _mainMenuButton;
    engine::Handle<UIFader> _mainMenuPanel;
    engine::Handle<ButtonToggleHandler> _menuButton;

    bool isMenuActive = false;

    // Opens a closed menu or closes an open one.
    void ToggleMenu();
    // Closes the menu and flips the menu button's picture.
    void ClosePanel();

protected:
    void OnStart() override;

private:
    // Slides the panel's left edge to `x` interface pixels from the screen's
    // left edge.
    void MovePanelTo(float x);
};

}  // namespace vellumbra
