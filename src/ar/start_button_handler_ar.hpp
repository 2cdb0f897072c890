#pragma once

#include <functional>

#include "ar/ar_check_manager.hpp"
#include "platform/engine.hpp"
#include "ui/ui_fader.hpp"

namespace vellumbra {

// On the start screen's start button: once the AR check has a result, a
// press cross-fades the start panel into the next one (0.3 s each way) and,
// when the device lacks the AR software, first opens the install dialog,
// which then shows above the next panel. A press before the result (the
// button turns pressable on the connection) is kept and acted on when the
// result arrives.
class StartButtonHandlerAR : public engine::Component {
public:
    static constexpr const char* INSTALL_MESSAGE =
        "Missing Required Software: Please install Google Play Services for AR and restart "
        "this app.";
    static constexpr const char* INSTALL_LABEL = "INSTALL";
    static constexpr const char* DIALOG_TYPE = "alert";

    // Scene settings.
    engine::Handle<UIFader> _currentPanel;
    engine::Handle<UIFader> _nextPanel;

    // The install action handed to the dialog: this component's InstallARCore,
    // set when the component starts.
    std::function<void()> installAR;

    // Adds the press's click actions for the published AR result: the install
    // dialog (only when the result is install) before the cross-fade, and runs
    // them at once for a press kept while the result was awaited. Wires the
    // button once; later calls do nothing.
    void SetStartAction();
    // The cross-fade between two panels: `currentScreen` fades out over `time`
    // at once, `nextScreen` is activated and fades in over `time` after `time`.
    void SwitchScreens(const engine::Handle<UIFader>& currentScreen,
                       const engine::Handle<UIFader>& nextScreen, float time);
    // Opens the install dialog of the scene's ModalManager with `installAction`
    // as its main action; logs a warning when the scene has no dialog.
    void TriggerARPanel(std::function<void()> installAction);
    // Issues the AR service's install request and lets it run to completion.
    void InstallARCore();

protected:
    void OnCreate() override;
    void OnEnable() override;
    void OnStart() override;
    void OnDestroy() override;

private:
    static constexpr float _defaultTime = 0.3f;

    void GoToNextPanel();

    engine::Handle<engine::Button> _myButton;
    bool _isSubscribed = false;
    bool _isStartActionSet = false;
    // The click action that keeps a press made before the result, removed
    // once the result has wired the button.
    engine::SubscriptionId _keepPress;
    bool _isPressKept = false;
};

}  // namespace vellumbra
