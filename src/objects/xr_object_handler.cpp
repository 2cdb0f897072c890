/*
 * Switches a list of scene objects on or off to follow the view mode. OnCreate subscribes to mode
 * changes and OnStart applies the current mode once, so the objects are right before the first
 * change arrives.
 */
#include "objects/xr_object_handler.hpp"

#include "ar/ar_mode_manager.hpp"

namespace vellumbra {

namespace {

// No view mode at all: none of the flags applies.
constexpr int NO_MODE = -1;

}  // namespace

void XRObjectHandler::OnCreate() {
    ARModeManager::ARModeChanged(GetDevice()).Subscribe<&XRObjectHandler::CheckObjectStatus>(this);
}

void XRObjectHandler::OnStart() {
    CheckObjectStatus();
}

// Pairs with the subscription in OnCreate, which was made with this component's pointer and must
// not outlast it.
void XRObjectHandler::OnDestroy() {
    ARModeManager::ARModeChanged(GetDevice())
        .Unsubscribe<&XRObjectHandler::CheckObjectStatus>(this);
}

void XRObjectHandler::CheckObjectStatus() {
    const int mode = CurrentViewMode(GetDevice(), NO_MODE);
    const bool status = mode == ARModeManager::PC_MODE       ? _isActiveInPC
                        : mode == ARModeManager::SCREEN_MODE ? _isActiveInScreen
                        : mode == ARModeManager::AR_MODE     ? _isActiveInAR
                                                             : false;
    SetGameobjects(status);
}

void XRObjectHandler::SetGameobjects(bool status) {
    for (const engine::Handle<engine::SceneObject>& object : _gameObjects) {
        if (object) {
            object->SetActive(status);
        }
    }
}

}  // namespace vellumbra
