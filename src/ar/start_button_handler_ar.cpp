#include "ar/start_button_handler_ar.hpp"

#include "session/modal_manager.hpp"

namespace vellumbra {

void StartButtonHandlerAR::OnCreate() {
    _myButton = Object().GetComponent<engine::Button>();
}

void StartButtonHandlerAR::OnEnable() {
    // One subscription for the component's whole life: subscribing on every
    // enable would wire the button once per enable when the result arrives.
    if (!_isSubscribed) {
        ARCheckManager::OnARChecked(GetDevice())
            .Subscribe<&StartButtonHandlerAR::SetStartAction>(this);
        _isSubscribed = true;
    }
}

void StartButtonHandlerAR::OnStart() {
    installAR = [this] { InstallARCore(); };
    // A result published before this component subscribed is never raised
    // to it again.
    if (ARCheckManager::IsARChecked(GetDevice())) {
        SetStartAction();
    } else if (_myButton) {
        // START turns pressable on the connection, which may come before the
        // result: a press then would otherwise be swallowed.
        _keepPress = _myButton->AddClickAction([this] { _isPressKept = true; }, this);
    }
}

void StartButtonHandlerAR::OnDestroy() {
    if (_isSubscribed) {
        ARCheckManager::OnARChecked(GetDevice())
            .Unsubscribe<&StartButtonHandlerAR::SetStartAction>(this);
        _isSubscribed = false;
    }
}

void StartButtonHandlerAR::SetStartAction() {
    // The result may reach the button twice: raised after it subscribed and
    // seen again when it starts.
    if (_isStartActionSet) {
        return;
    }
    if (!_myButton) {
        GetDevice().GetLog().Warning("StartButtonHandlerAR on {} has no button", Object().Name());
        return;
    }
    _isStartActionSet = true;
    _myButton->RemoveClickAction(_keepPress);
    const bool offersInstall =
        ARCheckManager::ARStatus(GetDevice()) == ARCheckManager::ARState::install;
    if (offersInstall) {
        _myButton->AddClickAction([this] { TriggerARPanel(installAR); }, this);
    }
    _myButton->AddClickAction([this] { GoToNextPanel(); }, this);
    if (_isPressKept) {
        _isPressKept = false;
        if (offersInstall) {
            TriggerARPanel(installAR);
        }
        GoToNextPanel();
    }
}

void StartButtonHandlerAR::SwitchScreens(const engine::Handle<UIFader>& currentScreen,
                                         const engine::Handle<UIFader>& nextScreen, float time) {
    vellumbra::SwitchScreens(currentScreen, nextScreen, time);
}

void StartButtonHandlerAR::TriggerARPanel(std::function<void()> installAction) {
    engine::Handle<ModalManager> modal = ModalManager::Instance(GetDevice());
    if (!modal) {
        GetDevice().GetLog().Warning("No dialog in the scene to offer the AR software install");
        return;
    }
    modal->TriggerModal(DIALOG_TYPE, INSTALL_MESSAGE, INSTALL_LABEL, std::move(installAction),
                        this);
}

void StartButtonHandlerAR::InstallARCore() {
    StartRoutine(InstallARCoreApp(GetDevice()));
}

void StartButtonHandlerAR::GoToNextPanel() {
    SwitchScreens(_currentPanel, _nextPanel, _defaultTime);
}

}  // namespace vellumbra
