/*
 * Runs one of three component groups, picked from the device's AR check result, and tells
 * subscribers about the choice. Creation registers the manager in state kept per device, prepares
 * the mode button and collects the groups. Start switches every group off, one back on, and raises
 * ARModeChanged. From then on SwitchMode swaps the AR and screen groups on an AR-capable device
 * and raises the event again. CurrentARMode has to be set before each raise, because the listeners
 * read it back through CurrentViewMode.
 */
#include "ar/ar_mode_manager.hpp"

#include <string_view>

#include "ar/ar_check_manager.hpp"
#include "ar/basic_place_on_plane.hpp"
#include "ar/screen_camera_background.hpp"
#include "platform/xr.hpp"
#include "ui/ui_fader.hpp"

namespace vellumbra {
namespace {

using Group = std::vector<engine::Handle<engine::Component>>;

// A null object and an object without a T both end in the same warning and add nothing, so a
// missing part of the scene shortens the group instead of stopping the mode from working.
template <class T>
void AddMember(Group& group, const engine::Handle<engine::SceneObject>& object,
               std::string_view objectField, std::string_view member, engine::Log& log) {
    engine::Handle<T> found = object ? object->GetComponent<T>() : engine::Handle<T>{};
    if (!found) {
        log.Warning("ARModeManager finds no {} on {}; the view mode switches without it", member,
                    objectField);
        return;
    }
    group.emplace_back(found.Get());
}

// For members the scene hands over directly; there is no lookup, and the field name serves only
// the warning.
void AddGiven(Group& group, const engine::Handle<engine::Component>& member, std::string_view field,
              engine::Log& log) {
    if (!member) {
        log.Warning("ARModeManager has no {}; the view mode switches without it", field);
        return;
    }
    group.push_back(member);
}

}  // namespace

void ARModeManager::OnCreate() {
    engine::Device& device = GetDevice();
    Shared& shared = device.State<Shared>();
    // The manager registered first keeps its place. A later one returns before it touches the
    // button or the groups, so the button gets no second click action from it and its empty groups
    // switch nothing.
    if (shared.Instance) {
        Remove();
        return;
    }
    shared.Instance = engine::Handle<ARModeManager>(this);

    const ARCheckManager::ARState status = ARCheckManager::ARStatus(device);
    CurrentARMode = static_cast<int>(status);
    if (_modeButton) {
        const bool isCapable = status == ARCheckManager::ARState::supported;
        _modeButton->SetActive(isCapable);
        // The click action is added only when AR is supported; a button object without a Button
        // component is still shown or hidden, but gets no action.
        if (auto button = _modeButton->GetComponent<engine::Button>(); button && isCapable) {
            button->AddClickAction([this] { SwitchMode(); }, this);
        }
    }
    FindGroups();
}

// Rebuilds the three lists from the scene settings. SetGroup walks a list from front to back, so
// the order of the calls here is the order in which components are switched, both on and off.
void ARModeManager::FindGroups() {
    engine::Log& log = GetDevice().GetLog();
    _arGroup.clear();
    AddMember<xr::ArSession>(_arGroup, _session, "_session", "AR session", log);
    AddMember<xr::ArInputReader>(_arGroup, _session, "_session", "AR input reader", log);
    AddMember<xr::ArSessionOrigin>(_arGroup, _sessionOrigin, "_sessionOrigin", "session origin",
                                   log);
    AddMember<xr::ArPointCloudTracker>(_arGroup, _sessionOrigin, "_sessionOrigin",
                                       "point-cloud tracker", log);
    AddMember<xr::ArPlaneTracker>(_arGroup, _sessionOrigin, "_sessionOrigin", "plane tracker", log);
    AddMember<xr::ArRaycaster>(_arGroup, _sessionOrigin, "_sessionOrigin", "AR ray caster", log);
    AddMember<xr::ArTrackableVisualsHider>(_arGroup, _sessionOrigin, "_sessionOrigin",
                                           "visuals hider", log);
    AddMember<BasicPlaceOnPlane>(_arGroup, _sessionOrigin, "_sessionOrigin", "BasicPlaceOnPlane",
                                 log);
    AddMember<xr::GestureInteractor>(_arGroup, _sessionOrigin, "_sessionOrigin",
                                     "gesture interactor", log);
    AddMember<xr::ArCameraPoseDriver>(_arGroup, _camera, "_camera", "AR camera pose driver", log);
    AddMember<xr::ArCameraFeed>(_arGroup, _camera, "_camera", "AR camera feed", log);
    AddMember<xr::ArCameraBackground>(_arGroup, _camera, "_camera", "AR camera background", log);

    _screenGroup.clear();
    AddGiven(_screenGroup, _playerMovement, "_playerMovement", log);
    AddGiven(_screenGroup, _gyroPoseDriver, "_gyroPoseDriver", log);
    AddMember<ScreenCameraBackground>(_screenGroup, _camera, "_camera", "ScreenCameraBackground",
                                      log);

    // The members shared with the screen group were logged there if missing.
    _pcGroup.clear();
    if (_playerMovement) {
        _pcGroup.push_back(_playerMovement);
    }
    AddGiven(_pcGroup, _mousePoseDriver, "_mousePoseDriver", log);
    if (auto background = _camera ? _camera->GetComponent<ScreenCameraBackground>()
                                  : engine::Handle<ScreenCameraBackground>{}) {
        _pcGroup.emplace_back(background.Get());
    }
}

void ARModeManager::OnStart() {
    // All groups go off before one goes on because the lists overlap: _playerMovement and the
    // ScreenCameraBackground are in both the screen and the PC group. A DisablePhoneMode after
    // EnablePCMode would switch those two off again.
    DisablePCMode();
    DisablePhoneMode();
    DisableARMode();

    engine::Device& device = GetDevice();
    engine::Log& log = device.GetLog();
    // The status is asked for again instead of reusing the one from OnCreate, so the result at
    // this moment decides the mode.
    switch (ARCheckManager::ARStatus(device)) {
        case ARCheckManager::ARState::supported:
            log.Info("Enabling AR Mode...");
            EnableARMode();
            CurrentARMode = AR_MODE;
            break;
        case ARCheckManager::ARState::pc:
            log.Info("Enabling PC Mode...");
            EnablePCMode();
            CurrentARMode = PC_MODE;
            break;
        // Every status other than supported and pc ends in screen mode, a check or an install that
        // has not finished included.
        case ARCheckManager::ARState::unsupported:
        case ARCheckManager::ARState::checking:
        case ARCheckManager::ARState::install:
        default:
            log.Info("Enabling Non-AR Mode...");
            EnablePhoneMode();
            CurrentARMode = SCREEN_MODE;
            break;
    }
    ARModeChanged(device).Raise();
}

void ARModeManager::OnDestroy() {
    // A removed component reads as gone through every handle, so Instance is
    // empty exactly when it named this manager (or nothing).
    Shared& shared = GetDevice().State<Shared>();
    // A duplicate that removed itself in OnCreate finds Instance still naming the first manager,
    // and so leaves the event's subscribers in place.
    if (!shared.Instance) {
        shared.Instance.Reset();
        shared.ARModeChanged.Clear();
    }
}

void ARModeManager::SwitchMode() {
    if (_loadingScreen) {
        // Both fades start now: the fade-in makes the cover opaque and
        // blocking at once, and the later fade-out decides how it ends.
        _loadingScreen->FadeIn(COVER_FADE_IN_SECONDS, COVER_FADE_IN_DELAY);
        _loadingScreen->FadeOut(COVER_FADE_OUT_SECONDS, COVER_FADE_OUT_DELAY);
    }
    engine::Device& device = GetDevice();
    if (ARCheckManager::ARStatus(device) == ARCheckManager::ARState::supported) {
        // The old group goes off before the new one goes on. From AR_MODE (0) one click leads to
        // SCREEN_MODE (1) and the next click back to 0; any value other than AR_MODE leads to AR.
        if (CurrentARMode == AR_MODE) {
            DisableARMode();
            EnablePhoneMode();
            CurrentARMode = SCREEN_MODE;
        } else {
            DisablePhoneMode();
            EnableARMode();
            CurrentARMode = AR_MODE;
        }
    }
    ARModeChanged(device).Raise();
}

// Handles are tested on each pass because a component may have been removed since FindGroups ran.
// Only the components' enable switch is used, so their scene objects stay as active as they were.
void ARModeManager::SetGroup(const Group& group, bool enabled) {
    for (const engine::Handle<engine::Component>& member : group) {
        if (member) {
            member->SetEnabled(enabled);
        }
    }
}

// With the default fallback a scene without a manager reads as PC mode, so callers that compare
// with AR_MODE take their non-AR branch.
int CurrentViewMode(engine::Device& device, int fallback) {
    auto manager = ARModeManager::Instance(device);
    return manager ? manager->CurrentARMode : fallback;
}

}  // namespace vellumbra
