/*
 * Drives a help overlay from two buttons and the F1 key. Opening and closing go through OpenPanel
 * and ClosePanel, which record the state in `_isOpen` and leave the visible change to the fader.
 * The page shown is stored nowhere but in the active flags of the page objects, and OnUpdate reads
 * those flags back to tint the tabs, so whatever switches a page keeps the tabs right.
 */
#include "ui/help_panel_manager.hpp"

namespace vellumbra {

void HelpPanelManager::OnCreate() {
    if (_helpMenuButton) {
        _helpMenuButton->AddClickAction([this] { OpenPanel(); }, this);
    }
    if (_closeButton) {
        _closeButton->AddClickAction([this] { ClosePanel(); }, this);
    }
}

void HelpPanelManager::OnStart() {
    if (_helpPanel) {
        _helpPanel->Object().SetActive(true);
        _helpPanel->FadeOut();
        // The overlay was never opened: while it fades out on load it must not
        // take the presses meant for the start screen under it.
        _helpPanel->DeactivateCanvas();
    }
    if (!_helpPanels) {
        return;
    }
    engine::SceneObject& pages = *_helpPanels;
    for (std::size_t i = 0; i < pages.ChildCount(); ++i) {
        pages.Child(i)->SetActive(false);
    }
    if (pages.ChildCount() > 0) {
        pages.Child(0)->SetActive(true);
    }
}

void HelpPanelManager::ShowPage(std::size_t index) {
    if (!_helpPanels || index >= _helpPanels->ChildCount()) {
        return;
    }
    engine::SceneObject& pages = *_helpPanels;
    for (std::size_t i = 0; i < pages.ChildCount(); ++i) {
        pages.Child(i)->SetActive(i == index);
    }
}

void HelpPanelManager::OnUpdate() {
    if (GetDevice().Service<engine::Input>().GetKeyDown(engine::Key::F1)) {
        if (_isOpen) {
            ClosePanel();
        } else {
            // Tested before the cast: -1 as an unsigned index would be huge.
            if (_keysPageIndex >= 0) {
                ShowPage(static_cast<std::size_t>(_keysPageIndex));
            }
            OpenPanel();
        }
    }
    // Comes after the F1 handling, so the key works in scenes without pages or tabs.
    if (!_helpPanels || !_helpButtons) {
        return;
    }
    const engine::SceneObject& pages = *_helpPanels;
    const engine::SceneObject& tabs = *_helpButtons;
    // The shorter list ends the loop: with 5 pages and 3 tabs, only tabs 0 to 2 are tinted.
    for (std::size_t i = 0; i < pages.ChildCount() && i < tabs.ChildCount(); ++i) {
        engine::Handle<engine::ImageElement> tab =
            tabs.Child(i)->GetComponent<engine::ImageElement>();
        if (tab) {
            tab->Color = pages.Child(i)->ActiveSelf() ? ACTIVE_TAB_COLOR : INACTIVE_TAB_COLOR;
        }
    }
}

void HelpPanelManager::OpenPanel() {
    // Set even without a panel, so F1 keeps alternating between opening and closing.
    _isOpen = true;
    if (_helpPanel) {
        _helpPanel->Object().SetActive(true);
        _helpPanel->FadeIn();
    }
}

void HelpPanelManager::ClosePanel() {
    _isOpen = false;
    if (_helpPanel) {
        _helpPanel->FadeOut();
    }
}

}  // namespace vellumbra
