#pragma once

#include <string>
#include <vector>

#include "ar/ar_check_manager.hpp"
#include "ar/ar_environment_manager.hpp"
#include "ar/ar_mode_manager.hpp"
#include "ar/basic_place_on_plane.hpp"
#include "ar/camera_offset_handler.hpp"
#include "ar/lock_button_handler.hpp"
#include "ar/screen_camera_background.hpp"
#include "platform/engine.hpp"
#include "platform/xr.hpp"
#include "support/probe.hpp"
#include "ui/test_panels.hpp"

namespace vellumbra::testing {

// The room scene's view-mode part, built the way the scene lays it out: the
// AR session object, the camera rig with the camera as first child, the
// room's reference object (a box on the room layer, the highlight as last
// child), the screen surroundings, the mode button, the cover panel and both
// lock buttons. The camera controls of another feature are stand-in probes
// that record their switching into `record`. Build it before the first frame;
// the mode manager starts in that frame.
struct ViewRoom {
    static constexpr float ROOM_SIZE = 0.4f;

    ViewRoom(engine::Device& device, std::vector<std::string>& record,
             ARCheckManager::ARState status)
        : device(device) {
        device.State<ARCheckManager::Shared>().ARStatus = status;
        device.Service<xr::ArDevice>().Configure(xr::ArDeviceConfig::CapablePhone());
        (void)device.Service<xr::ArTracking>().ConfigurePlanes(xr::TypicalRoomPlanes());

        engine::World& world = device.GetWorld();
        engine::BuildScope build(world);

        session = world.CreateObject("AR Session");
        session->AddComponent<xr::ArSession>();
        session->AddComponent<xr::ArInputReader>();

        rig = world.CreateObject("AR Session Origin");
        camera = world.CreateObject("AR Camera", rig.Get());
        mainCamera = camera->AddComponent<engine::Camera>();
        rig->AddComponent<xr::ArSessionOrigin>();
        rig->AddComponent<xr::ArPointCloudTracker>();
        planes = rig->AddComponent<xr::ArPlaneTracker>();
        rig->AddComponent<xr::ArRaycaster>();
        rig->AddComponent<xr::ArTrackableVisualsHider>();
        placer = rig->AddComponent<BasicPlaceOnPlane>();
        rig->AddComponent<xr::GestureInteractor>();
        offset = rig->AddComponent<CameraOffsetHandler>();
        playerMovement = rig->AddComponent<Probe>(record, "PlayerMovement");
        playerMovement->RecordUpdates = false;
        camera->AddComponent<xr::ArCameraPoseDriver>();
        camera->AddComponent<xr::ArCameraFeed>();
        camera->AddComponent<xr::ArCameraBackground>();
        camera->AddComponent<ScreenCameraBackground>();
        gyro = camera->AddComponent<Probe>(record, "GyroPoseDriver");
        gyro->RecordUpdates = false;
        mouse = camera->AddComponent<Probe>(record, "MousePoseDriver");
        mouse->RecordUpdates = false;

        reference = world.CreateObject("ReferenceObject");
        roomBox = world.CreateObject("Table", reference.Get());
        roomBox->SetLayer(BasicPlaceOnPlane::ROOM_LAYER);
        roomBox->AddComponent<engine::BoxCollider>(engine::Vector3(ROOM_SIZE, 0.1f, ROOM_SIZE),
                                                   engine::Vector3(0.0f, 0.05f, 0.0f));
        highlight = world.CreateObject("Highlight", reference.Get());
        screenEnvironment = world.CreateObject("ScreenEnvironment");
        instructions = world.CreateObject("Instructions");
        instructions->SetActive(false);
        placer->_referenceObject = reference;
        placer->_instructionScreen = instructions;

        canvas = world.CreateObject("Canvas");
        modeButton = CreateButton(world, "ModeButton", canvas.Get(), {0, 600}, {100, 100});
        lockButton =
            CreateButton(world, "LockButton", canvas.Get(), {200, 600}, {100, 100}, "lock");
        lockLabel =
            lockButton->Object().GetComponentInChildren<engine::Label>(engine::Inactive::Include);
        onScreenLock = CreateButton(world, "OnScreenLock", canvas.Get(), {400, 600}, {100, 100});
        // The cover waits transparent and lets input through until a switch.
        cover = CreatePanel(world, "Cover", canvas.Get(), 0.0f, false);
        cover.Object->GetComponent<engine::RectElement>()->StretchToParent = true;

        environment = world.CreateObject("AREnvironment")->AddComponent<AREnvironmentManager>();
        environment->_screenEnvironment = screenEnvironment;
        environment->_referenceObject = reference;

        lock = world.CreateObject("LockButtonHandler")->AddComponent<LockButtonHandler>();
        lock->_lockButtonHolder = lockButton->Object().Self();
        lock->_lockText = lockLabel;
        lock->_onScreenLockButton = onScreenLock->Object().Self();

        manager = world.CreateObject("ARModeManager")->AddComponent<ARModeManager>();
        manager->_loadingScreen = cover.Fader;
        manager->_modeButton = modeButton->Object().Self();
        manager->_session = session;
        manager->_sessionOrigin = rig;
        manager->_camera = camera;
        manager->_playerMovement = playerMovement;
        manager->_gyroPoseDriver = gyro;
        manager->_mousePoseDriver = mouse;
    }

    // Points the tracked camera so that the screen's centre looks at `target`
    // from the session origin.
    void LookAt(const engine::Vector3& target) {
        device.Service<xr::ArTracking>().SetCameraPose(engine::Vector3(0.0f),
                                                       engine::math::LookRotation(target));
    }
    engine::Vector2 ScreenCentre() const {
        return {engine::Screen::DEFAULT_WIDTH / 2.0f, engine::Screen::DEFAULT_HEIGHT / 2.0f};
    }

    engine::Device& device;
    engine::Handle<engine::SceneObject> session, rig, camera, reference, roomBox, highlight,
        screenEnvironment, instructions, canvas;
    engine::Handle<engine::Camera> mainCamera;
    engine::Handle<xr::ArPlaneTracker> planes;
    engine::Handle<BasicPlaceOnPlane> placer;
    engine::Handle<CameraOffsetHandler> offset;
    engine::Handle<Probe> playerMovement, gyro, mouse;
    engine::Handle<engine::Button> modeButton, lockButton, onScreenLock;
    engine::Handle<engine::Label> lockLabel;
    TestPanel cover;
    engine::Handle<AREnvironmentManager> environment;
    engine::Handle<LockButtonHandler> lock;
    engine::Handle<ARModeManager> manager;
};

// The table top of the typical room planes, above their floor.
inline const engine::Vector3 TABLE_CENTRE{0.0f, -0.65f, 1.5f};

// Yaw of a rotation about Y in degrees, -180 to 180.
inline float YawOf(const engine::Quaternion& rotation) {
    float yaw = engine::math::EulerAngles(rotation).y;
    return yaw > 180.0f ? yaw - 360.0f : yaw;
}

}  // namespace vellumbra::testing
