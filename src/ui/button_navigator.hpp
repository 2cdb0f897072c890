#pragma once

#include "platform/engine.hpp"
#include "ui/ui_fader.hpp"

namespace vellumbra {

// On a button: a click cross-fades from `_currentPanel` to `_nextPanel`,
// 0.5 s out and then 0.5 s in.
class ButtonNavigator : public engine::Component {
public:
    static constexpr float SWITCH_TIME = 0.5f;

    // Scene settings.
    engine::Handle<UIFader> _currentPanel;
    engine::Handle<UIFader> _nextPanel;

    // The panel switch of the faders (vellumbra::SwitchScreens).
    void SwitchScreens(const engine::Handle<UIFader>& currentScreen,
                       const engine::Handle<UIFader>& nextScreen, float time);

protected:
    // Adds the switch as a run-time click action of the button on this object.
    void OnStart() override;

private:
    engine::Handle<engine::Button> _myButton;
};

}  // namespace vellumbra
