#pragma once

#include "platform/engine.hpp"

namespace vellumbra {

// Chooses how the room scene is shown (AR, screen or PC mode) from the device's
// AR check result, switches the matching group of components on and announces
// every choice through ARModeChanged. On an AR-capable phone its mode button
// toggles between AR mode and screen mode.
class ARModeManager : public engine::Component {
public:
    static constexpr int AR_MODE = 0;
    static constexpr int SCREEN_MODE = 1;
    static constexpr int PC_MODE = 2;

    // Where the device keeps the room's mode manager and its class-level event.
    struct Shared {
        engine::Handle<ARModeManager> Instance;
        // Raised once at start and after every SwitchMode; subscribers read
        // Instance->CurrentARMode. Dropped with its subscribers when the
        // registered manager is destroyed.
        engine::Event<> ARModeChanged;
    };
    static engine::Handle<ARModeManager> Instance(engine::Device& device) {
        return device.State<Shared>().Instance;
    }
    static engine::Event<>& ARModeChanged(engine::Device& device) {
        return device.State<Shared>().ARModeChanged;
    }

    // 0 AR mode, 1 screen mode, 2 PC mode; the raw AR check result until the
    // manager starts.
    int CurrentARMode = 0;

    // The mode button's click action.
    void SwitchMode();
};

// The view mode of the device's current room scene, or `fallback` when the
// scene has no mode manager.
int CurrentViewMode(engine::Device& device, int fallback = ARModeManager::PC_MODE);

}  // namespace vellumbra
