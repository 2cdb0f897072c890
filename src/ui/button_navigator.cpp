/*
 * Ties a panel cross-fade to clicks on the button found at start.
 */
#include "ui/button_navigator.hpp"

namespace vellumbra {

void ButtonNavigator::SwitchScreens(const engine::Handle<UIFader>& currentScreen,
                                    const engine::Handle<UIFader>& nextScreen, float time) {
    // The qualified name reaches the free function; unqualified, this method would call itself
    // without end.
    vellumbra::SwitchScreens(currentScreen, nextScreen, time);
}

void ButtonNavigator::OnStart() {
    _myButton = Object().GetComponent<engine::Button>();
    if (!_myButton) {
        GetDevice().GetLog().Warning("ButtonNavigator on \"{}\" has no button to listen to",
                                     Object().Name());
        return;
    }
    // The lambda reads both panels at click time, so later changes to them count.
    _myButton->AddClickAction([this] { SwitchScreens(_currentPanel, _nextPanel, SWITCH_TIME); },
                              this);
}

}  // namespace vellumbra
