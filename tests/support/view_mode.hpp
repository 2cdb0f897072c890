#pragma once

#include "ar/ar_check_manager.hpp"
#include "ar/ar_mode_manager.hpp"
#include "platform/engine.hpp"

namespace vellumbra::testing {

// The room scene's view mode as its followers hear it, without the groups the
// real switch turns on and off: a mode manager on its own object whose mode the
// test sets, and whose change event the test raises. The AR check result is
// set to match, so a record that names it agrees with the mode. Make it before
// the components under test: it runs one frame of its own, so that a start of
// the manager's is over before they subscribe.
class ViewMode {
public:
    ViewMode(engine::Device& device, int mode) : _device(device) {
        SetStatus(mode);
        _manager = device.GetWorld().CreateObject("ARModeManager")->AddComponent<ARModeManager>();
        device.StepFrame();
        auto& shared = device.State<ARModeManager::Shared>();
        if (!shared.Instance) {
            shared.Instance = _manager;
        }
        Set(mode);
    }

    ARModeManager& Manager() { return *_manager; }
    // Changes the mode silently, as the manager does between its creation and
    // its start.
    void Set(int mode) {
        SetStatus(mode);
        _manager->CurrentARMode = mode;
    }
    // Changes the mode and announces it.
    void Switch(int mode) {
        Set(mode);
        ARModeManager::ARModeChanged(_device).Raise();
    }

private:
    void SetStatus(int mode) {
        using ARState = ARCheckManager::ARState;
        auto& check = _device.State<ARCheckManager::Shared>();
        check.ARStatus = mode == ARModeManager::AR_MODE       ? ARState::supported
                         : mode == ARModeManager::PC_MODE     ? ARState::pc
                         : mode == ARModeManager::SCREEN_MODE ? ARState::unsupported
                                                              : static_cast<ARState>(mode);
        check.IsARChecked = true;
    }

    engine::Device& _device;
    engine::Handle<ARModeManager> _manager;
};

}  // namespace vellumbra::testing
