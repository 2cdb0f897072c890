#pragma once

#include <vector>

#include "platform/engine.hpp"

namespace vellumbra {

class UIFader;

// Chooses how the room scene is shown (AR, screen or PC mode) from the device's
// AR check result, switches the matching group of components on and announces
// every choice through ARModeChanged. On an AR-capable phone its mode button
// toggles between AR mode and screen mode.
//
// The groups, each switched in this order through the components' own enable
// switch and nothing else:
//   AR: on _session the AR session and the AR input reader; on _sessionOrigin
//       the session origin, the point-cloud tracker, the plane tracker, the AR
//       ray caster, the visuals hider, BasicPlaceOnPlane and the gesture
//       interactor; on _camera the AR camera pose driver, feed and background;
//   screen: _playerMovement, _gyroPoseDriver, the ScreenCameraBackground on
//       _camera;
//   PC: _playerMovement, _mousePoseDriver, the ScreenCameraBackground.
// The AR members and the background are looked up on their objects when the
// manager is created; the camera controls belong to another feature and are
// handed over by the scene as plain components.
class ARModeManager : public engine::Component {
public:
    static constexpr int AR_MODE = 0;
    static constexpr int SCREEN_MODE = 1;
    static constexpr int PC_MODE = 2;

    // The cover panel's fades during a switch, seconds: a fade-in of 0.5 s
    // after 0.1 s and a fade-out of 0.3 s after 0.6 s, started together, so it
    // is opaque at once and takes input until 0.9 s.
    static constexpr float COVER_FADE_IN_SECONDS = 0.5f;
    static constexpr float COVER_FADE_IN_DELAY = 0.1f;
    static constexpr float COVER_FADE_OUT_SECONDS = 0.3f;
    static constexpr float COVER_FADE_OUT_DELAY = 0.6f;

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

    // Scene settings.
    engine::Handle<UIFader> _loadingScreen;
    // Carries the AR and screen toggle's button; shown only on an AR-capable
    // phone.
    engine::Handle<engine::SceneObject> _modeButton;
    engine::Handle<engine::SceneObject> _session;
    // The camera rig; _camera is its first child.
    engine::Handle<engine::SceneObject> _sessionOrigin;
    engine::Handle<engine::SceneObject> _camera;
    // The camera controls of the screen and PC groups.
    engine::Handle<engine::Component> _playerMovement;
    engine::Handle<engine::Component> _gyroPoseDriver;
    engine::Handle<engine::Component> _mousePoseDriver;

    // The mode button's click action: covers the view and, on an AR-capable
    // phone, toggles between AR mode and screen mode; raises ARModeChanged in
    // every case.
    void SwitchMode();

    // The members found for each group, in switching order; a member the
    // scene lacks is left out (and was logged when the manager was created).
    const std::vector<engine::Handle<engine::Component>>& ARGroup() const { return _arGroup; }
    const std::vector<engine::Handle<engine::Component>>& ScreenGroup() const {
        return _screenGroup;
    }
    const std::vector<engine::Handle<engine::Component>>& PCGroup() const { return _pcGroup; }

protected:
    void OnCreate() override;
    void OnStart() override;
    void OnDestroy() override;

private:
    void FindGroups();
    void EnableARMode() { SetGroup(_arGroup, true); }
    void DisableARMode() { SetGroup(_arGroup, false); }
    void EnablePhoneMode() { SetGroup(_screenGroup, true); }
    void DisablePhoneMode() { SetGroup(_screenGroup, false); }
    void EnablePCMode() { SetGroup(_pcGroup, true); }
    void DisablePCMode() { SetGroup(_pcGroup, false); }
    static void SetGroup(const std::vector<engine::Handle<engine::Component>>& group, bool enabled);

    std::vector<engine::Handle<engine::Component>> _arGroup;
    std::vector<engine::Handle<engine::Component>> _screenGroup;
    std::vector<engine::Handle<engine::Component>> _pcGroup;
};

// The view mode of the device's current room scene, or `fallback` when the
// scene has no mode manager.
int CurrentViewMode(engine::Device& device, int fallback = ARModeManager::PC_MODE);

}  // namespace vellumbra
