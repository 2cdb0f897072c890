/*
 * Turns a held back key on Android into a panel switch, fading out the fader found on its own
 * object and fading in the configured previous one.
 */
#include "ui/previous_panel_navigator.hpp"

namespace vellumbra {

void PreviousPanelNavigator::SwitchScreens(const engine::Handle<UIFader>& currentScreen,
                                           const engine::Handle<UIFader>& nextScreen, float time) {
    // The namespace is needed: the bare name would find this method and recurse without end.
    vellumbra::SwitchScreens(currentScreen, nextScreen, time);
}

void PreviousPanelNavigator::OnStart() {
    _currentPanel = Object().GetComponent<UIFader>();
}

void PreviousPanelNavigator::OnUpdate() {
    if (!_previousPanel || !GetDevice().IsAndroid()) {
        return;
    }
    const engine::Input& input = GetDevice().Service<engine::Input>();
    // Held, not just pressed: the hold restarts the switch in every frame.
    if (input.GetKey(engine::Key::Back) || input.GetKey(engine::Key::Escape)) {
        SwitchScreens(_currentPanel, _previousPanel, _defaultTime);
    }
}

}  // namespace vellumbra
