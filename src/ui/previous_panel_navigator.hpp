#pragma once

#include "platform/engine.hpp"
#include "ui/ui_fader.hpp"

namespace vellumbra {

// On a panel with a fader: on Android, while the back key is held, every
// frame starts the switch back to `_previousPanel` again, so the switch that
// completes is the one started in the last frame of the hold. Does nothing
// while `_previousPanel` is empty.
class PreviousPanelNavigator : public engine::Component {
public:
    // Scene setting; may stay empty.
    engine::Handle<UIFader> _previousPanel;
    // The fader on this object, found when the component starts (replacing
    // whatever the scene set).
    engine::Handle<UIFader> _currentPanel;

    // The panel switch of the faders (vellumbra::SwitchScreens).
    void SwitchScreens(const engine::Handle<UIFader>& currentScreen,
                       const engine::Handle<UIFader>& nextScreen, float time);

protected:
    void OnStart() override;
    void OnUpdate() override;

private:
    static constexpr float _defaultTime = 0.3f;
};

}  // namespace vellumbra
