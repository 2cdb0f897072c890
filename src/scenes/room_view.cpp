// The room scene's view: the AR session, the camera rig with the camera as its
// first child and the three groups of components the view mode switches, the
// managers of the view mode and of the room's placement and lock, and the
// placement hints.

#include "ar/ar_environment_manager.hpp"
#include "ar/ar_mode_manager.hpp"
#include "ar/ar_placement_interactables.hpp"
#include "ar/ar_ui_manager.hpp"
#include "ar/basic_place_on_plane.hpp"
#include "ar/camera_offset_handler.hpp"
#include "ar/lock_button_handler.hpp"
#include "ar/reference_object_mode_handler.hpp"
#include "ar/screen_camera_background.hpp"
#include "camera/gyro_pose_driver.hpp"
#include "camera/mouse_pose_driver.hpp"
#include "camera/player_movement.hpp"
#include "objects/xr_rotation_interactable.hpp"
#include "platform/xr.hpp"
#include "scenes/room_scene_parts.hpp"
#include "scenes/ui_builder.hpp"

namespace vellumbra::scenes {

namespace {

using engine::Handle;
using engine::SceneObject;
using engine::Vector3;
using engine::Vector4;
using engine::World;

// How far the rig may wander from the room's centre in screen and PC modes:
// half-extents of the box, metres.
const Vector3 MOVEMENT_BOUNDS(6.0f, 4.0f, 6.0f);
constexpr float MOVEMENT_SPEED = 1.5f;

}  // namespace

ViewRig BuildViewRig(World& world, const RoomContent& content, const RoomControls& controls) {
    ViewRig view;

    // The AR group's members on the session object.
    view.Session = world.CreateObject("AR Session");
    view.Session->AddComponent<xr::ArSession>();
    view.Session->AddComponent<xr::ArInputReader>();

    // The rig, its camera first. The AR group's members on the rig, then the
    // screen and PC modes' movement.
    view.Rig = world.CreateObject("AR Session Origin");
    view.Camera = world.CreateObject("Main Camera", view.Rig.Get());
    view.Camera->AddComponent<engine::Camera>()->MakeMain();
    view.Rig->AddComponent<xr::ArSessionOrigin>();
    view.Rig->AddComponent<xr::ArPointCloudTracker>();
    view.Rig->AddComponent<xr::ArPlaneTracker>();
    view.Rig->AddComponent<xr::ArRaycaster>();
    view.Rig->AddComponent<xr::ArTrackableVisualsHider>();
    view.Rig->AddComponent<xr::ArTrackedImageManager>();
    auto placer = view.Rig->AddComponent<BasicPlaceOnPlane>();
    placer->_referenceObject = content.ReferenceObject;
    placer->_instructionScreen = controls.Onboarding;
    view.Rig->AddComponent<xr::GestureInteractor>();
    view.Rig->AddComponent<CameraOffsetHandler>();
    auto movement = view.Rig->AddComponent<PlayerMovement>();
    movement->_bounds = MOVEMENT_BOUNDS;
    movement->_movementSpeed = MOVEMENT_SPEED;
    movement->_playerJoystick = controls.MoveJoystick;
    movement->_lookJoystick = controls.LookJoystick;
    movement->_upButton = controls.UpButton;
    movement->_downButton = controls.DownButton;
    Handle<PlayerMovement> mover = movement;
    auto bindHeld = [mover](const Handle<engine::Button>& button, void (PlayerMovement::*press)()) {
        if (!button) {
            return;
        }
        button->Pressed.Subscribe([mover, press] {
            if (mover) {
                (mover.Get()->*press)();
            }
        });
        button->Released.Subscribe([mover] {
            if (mover) {
                mover->StopMove();
            }
        });
    };
    bindHeld(controls.UpButton, &PlayerMovement::MoveUp);
    bindHeld(controls.DownButton, &PlayerMovement::MoveDown);

    // The AR group's members on the camera, then the screen and PC modes'.
    view.Camera->AddComponent<xr::ArCameraPoseDriver>();
    view.Camera->AddComponent<xr::ArCameraFeed>();
    view.Camera->AddComponent<xr::ArCameraBackground>();
    view.Camera->AddComponent<ScreenCameraBackground>();
    auto gyro = view.Camera->AddComponent<GyroPoseDriver>();
    auto mouse = view.Camera->AddComponent<MousePoseDriver>();
    mouse->_mouseMove = false;

    // The room itself takes no toolkit gestures: it moves only by the touch
    // placer's taps and drags.
    SceneObject& room = *content.ReferenceObject;
    auto select = room.AddComponent<ARSelectionInteractableUIBlocked>();
    auto rotate = room.AddComponent<XRRotationInteractable>();
    auto gestures = room.AddComponent<ReferenceObjectModeHandler>();
    gestures->_selectionInteractable = select;
    gestures->_rotationInteractable = rotate;

    auto environment = world.CreateObject("AR Environment Manager")->AddComponent<AREnvironmentManager>();
    environment->_screenEnvironment = content.ScreenEnvironment;
    environment->_referenceObject = content.ReferenceObject;

    auto lock = world.CreateObject("Lock Button Handler")->AddComponent<LockButtonHandler>();
    lock->_lockButtonHolder = controls.LockButton->Object().Self();
    lock->_lockText = controls.LockButton->Object().GetComponentInChildren<engine::Label>(engine::Inactive::Include);
    lock->_onScreenLockButton = controls.OnScreenLockButton->Object().Self();

    auto hints = controls.Hints->AddComponent<ARHintAnimator>();
    hints->_findPlaneHint = controls.FindPlaneHint;
    hints->_tapToPlaceHint = controls.TapToPlaceHint;
    auto arUi = controls.Hints->AddComponent<ARUIManager>();
    arUi->_sessionOrigin = view.Rig;

    auto modes = world.CreateObject("AR Mode Manager")->AddComponent<ARModeManager>();
    modes->_loadingScreen = controls.Cover;
    modes->_modeButton = controls.ModeButton->Object().Self();
    modes->_session = view.Session;
    modes->_sessionOrigin = view.Rig;
    modes->_camera = view.Camera;
    modes->_playerMovement = movement;
    modes->_gyroPoseDriver = gyro;
    modes->_mousePoseDriver = mouse;
    return view;
}

}  // namespace vellumbra::scenes
