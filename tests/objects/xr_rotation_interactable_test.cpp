#include "objects/xr_rotation_interactable.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ar/ar_environment_manager.hpp"
#include "ar/reference_object_mode_handler.hpp"
#include "support/test_device.hpp"
#include "ui/test_panels.hpp"

namespace vellumbra {
namespace {

using engine::Vector2;

constexpr double FRAME = 0.05;
const Vector2 CENTRE(640.0f, 360.0f);

enum class Lock { NoManager, Unlocked, Locked };

// A camera 5 m above a unit cube at the origin, looking down, so the cube
// fills the screen's centre; the cube turns by drags. A button covers the
// centre while `onButton` is set.
struct TurningScene {
    TurningScene(Lock room, bool onButton) {
        engine::World& world = device->GetWorld();
        auto camera = world.CreateObject("Camera");
        camera->AddComponent<engine::Camera>()->MakeMain();
        camera->SetPositionAndRotation({0.0f, 5.0f, 0.0f},
                                       engine::math::LookRotation({0, -1, 0}, {0, 0, 1}));
        cube = world.CreateObject("Side Table");
        cube->AddComponent<engine::BoxCollider>();
        rotation = cube->AddComponent<XRRotationInteractable>();
        world.CreateObject("Session Origin")->AddComponent<xr::GestureInteractor>();
        auto button = testing::CreateButton(world, "Button", nullptr, CENTRE - Vector2(50.0f));
        button->Object().SetActive(onButton);
        if (room != Lock::NoManager) {
            auto environment =
                world.CreateObject("AR Environment Manager")->AddComponent<AREnvironmentManager>();
            environment->_isRefObjectLocked = room == Lock::Locked;
        }
        device->StepFrame(FRAME);
    }

    // A pointer drag from `from` by `by` pixels, in two moves.
    void Drag(Vector2 from, Vector2 by) {
        engine::Input& input = device->Service<engine::Input>();
        input.MovePointer(from);
        input.PressPointer();
        device->StepFrame(FRAME);
        input.MovePointer(from + by * 0.5f);
        device->StepFrame(FRAME);
        input.MovePointer(from + by);
        device->StepFrame(FRAME);
        input.ReleasePointer();
        device->StepFrame(FRAME);
    }
    float Yaw() const { return engine::math::Yaw(cube->Rotation()); }

    testing::TestDevice device{"rotation"};
    engine::Handle<engine::SceneObject> cube;
    engine::Handle<XRRotationInteractable> rotation;
};

struct RuleCase {
    Lock Room;
    bool OnButton;
    bool Starts;
};

const RuleCase RULE_CASES[] = {
    {Lock::NoManager, false, true}, {Lock::NoManager, true, false}, {Lock::Unlocked, false, true},
    {Lock::Unlocked, true, false},  {Lock::Locked, false, false},   {Lock::Locked, true, false},
};

// Asked for a tap and for a drag, the rule answers from the gesture's start:
// never on a button, locked or not; without an environment manager every
// gesture off the interface; locked, none. A drag through the interactor
// turns the object exactly when the rule lets it start.
TEST(XRRotationInteractable, StartsOnlyOffTheInterfaceAndWhileTheRoomIsUnlocked) {
    for (const RuleCase& c : RULE_CASES) {
        SCOPED_TRACE(fmt::format("room {}, {} the button", static_cast<int>(c.Room),
                                 c.OnButton ? "on" : "off"));
        TurningScene scene(c.Room, c.OnButton);
        for (xr::GestureKind kind : {xr::GestureKind::Tap, xr::GestureKind::Drag}) {
            xr::Gesture gesture;
            gesture.Kind = kind;
            gesture.StartPosition = gesture.Position = CENTRE;
            gesture.TargetObject = scene.cube;
            EXPECT_EQ(scene.rotation->CanStartManipulation(gesture), c.Starts)
                << (kind == xr::GestureKind::Tap ? "tap" : "drag");
        }
        scene.Drag(CENTRE, {100.0f, 0.0f});
        EXPECT_NEAR(scene.Yaw(), c.Starts ? 335.0f : 0.0f, 1e-3f);
    }
}

// The start position decides: a drag that starts beside a button and ends on
// it turns the object; one that starts on the button and leaves it does not.
TEST(XRRotationInteractable, TheDragsStartPositionDecidesNotWhereItGoes) {
    TurningScene scene(Lock::Unlocked, true);
    // The cube spans about 69 px either side of the centre, the button 50.
    scene.Drag(CENTRE - Vector2(60.0f, 0.0f), {60.0f, 0.0f});
    EXPECT_NEAR(scene.Yaw(), 345.0f, 1e-3f);
    scene.Drag(CENTRE, {-60.0f, 0.0f});
    EXPECT_NEAR(scene.Yaw(), 345.0f, 1e-3f);
}

TEST(XRRotationInteractable, OnTheReferenceObjectItIsSwitchedOffForGood) {
    testing::TestDevice device{"reference"};
    engine::World& world = device->GetWorld();
    auto reference = world.CreateObject("ReferenceObject");
    engine::Handle<XRRotationInteractable> rotation;
    {
        engine::BuildScope build(world);
        rotation = reference->AddComponent<XRRotationInteractable>();
        reference->AddComponent<ReferenceObjectModeHandler>();
    }
    device->StepFrame(FRAME);
    EXPECT_FALSE(rotation->IsEnabled());
}

}  // namespace
}  // namespace vellumbra
