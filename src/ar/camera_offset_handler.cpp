/*
 * Moves the camera rig each time ARModeChanged is raised, with CurrentViewMode deciding between
 * the AR pose and the screen pose. Creation and start only set the stored position, so the rig
 * stays where the scene put it until the first event arrives.
 */
#include "ar/camera_offset_handler.hpp"

#include "ar/ar_mode_manager.hpp"

namespace vellumbra {

void CameraOffsetHandler::OnCreate() {
    _screenStartPosition = SCREEN_START_POSITION;
    ARModeManager::ARModeChanged(GetDevice())
        .Subscribe<&CameraOffsetHandler::DetermineOffset>(this);
}

void CameraOffsetHandler::OnStart() {
    _screenStartPosition = SCREEN_START_POSITION;
}

void CameraOffsetHandler::OnDestroy() {
    ARModeManager::ARModeChanged(GetDevice())
        .Unsubscribe<&CameraOffsetHandler::DetermineOffset>(this);
}

void CameraOffsetHandler::DetermineOffset() {
    engine::SceneObject& rig = Object();
    if (CurrentViewMode(GetDevice()) == ARModeManager::AR_MODE) {
        // The camera keeps its pose on the rig; the AR pose driver moves it.
        rig.SetPositionAndRotation(engine::Vector3(0.0f), engine::math::Identity());
        return;
    }
    rig.SetPositionAndRotation(_screenStartPosition, engine::math::Identity());
    // Clears whatever local pose the camera kept from AR mode, which would otherwise add to the
    // rig's; a rig without children is only moved itself.
    if (engine::SceneObject* camera = rig.Child(0)) {
        camera->SetLocalPosition(engine::Vector3(0.0f));
        camera->SetLocalRotation(engine::math::Identity());
    }
}

}  // namespace vellumbra
