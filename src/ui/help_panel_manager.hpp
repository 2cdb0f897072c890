#pragma once

#include "platform/engine.hpp"
#include "ui/ui_fader.hpp"

namespace vellumbra {

// A help overlay with pages and tabs. It begins hidden (faded out) with page
// 0 shown; the help menu button opens it and the close button closes it. Each
// frame tab i is tinted white while page i is active and grey otherwise; the
// tabs switch pages through their own scene actions. F1 opens the overlay on
// the keys page (when the scene names one) and closes it again.
class HelpPanelManager : public engine::Component {
public:
    static constexpr engine::Vector4 ACTIVE_TAB_COLOR{1.0f, 1.0f, 1.0f, 1.0f};
    static constexpr engine::Vector4 INACTIVE_TAB_COLOR{0.5f, 0.5f, 0.5f, 1.0f};

    // Scene settings. The children of `_helpPanels` are the pages, those of
    // `_helpButtons` the tabs (tab i belongs to page i; its picture is tinted).
    engine::Handle<UIFader> _helpPanel;
    engine::Handle<engine::Button> _helpMenuButton;
    engine::Handle<engine::Button> _closeButton;
    engine::Handle<engine::SceneObject> _helpPanels;
    engine::Handle<engine::SceneObject> _helpButtons;
    // The page F1 opens on (the keys and mouse page); -1 keeps the page shown.
    int _keysPageIndex = -1;

    // Activates the overlay and fades it in over 0.3 s.
    void OpenPanel();
    // Fades the overlay out over 0.3 s; it stays active.
    void ClosePanel();
    // Whether the overlay was opened and not closed since.
    bool IsOpen() const { return _isOpen; }
    // Shows page `index` alone; an index without a page changes nothing.
    void ShowPage(std::size_t index);

protected:
    void OnCreate() override;
    void OnStart() override;
    void OnUpdate() override;

private:
    bool _isOpen = false;
};

}  // namespace vellumbra
