/*
 * Checks which gestures the AR components accept and what an accepted tap does to the room.
 * GestureRoom builds a room view in AR mode with a placing component and steps frames until two
 * planes are known; its taps then go straight to a component instead of through touch input. The
 * placed and locked flags on the environment manager, and isObjectPlaced on the UI-blocked
 * component, carry state from one step to the next, so the order of steps inside a test matters.
 * The last two tests cover the animation end that sets isObjectPlaced and the handler that
 * disables a room's own gestures.
 */
#include "ar/ar_placement_interactables.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ar/end_ui_animation.hpp"
#include "ar/reference_object_mode_handler.hpp"
#include "ar/vector2_extensions.hpp"
#include "ar/view_room.hpp"
#include "support/test_device.hpp"

namespace vellumbra {
namespace {

using ARState = ARCheckManager::ARState;
using testing::TABLE_CENTRE;
using testing::ViewRoom;
using testing::YawOf;

constexpr double PLACEMENT_FRAME = 1.0 / 64.0;
// Used both for positions and for angles in degrees.
constexpr float PLACEMENT_EPSILON = 1e-3f;

TEST(IsPointOverUIObject, CountsEveryElementThatTakesInputOnAnyLayer) {
    testing::TestDevice device{"ui"};
    engine::World& world = device->GetWorld();
    testing::CreateButton(world, "Button", nullptr, {0, 0}, {100, 100});
    // Transparent but blocking, and visible but letting input through.
    testing::CreatePanel(world, "Glass", nullptr, 0.0f, true, {200, 0}, {100, 100});
    testing::CreatePanel(world, "Passing", nullptr, 1.0f, false, {400, 0}, {100, 100});
    auto other = testing::CreateButton(world, "Elsewhere", nullptr, {600, 0}, {100, 100});
    // Moved to layer 0 to show that the layer has no say in the answer.
    other->Object().SetLayer(0);

    // The elements span 100 pixels from x = 0, 200, 400 and 600, so the first four points each
    // fall inside one of them and (900, 500) falls on none. Only the panel that lets input through
    // answers false among the covered points.
    const std::pair<engine::Vector2, bool> cases[] = {{{50, 50}, true},
                                                      {{250, 50}, true},
                                                      {{450, 50}, false},
                                                      {{650, 50}, true},
                                                      {{900, 500}, false}};
    for (const auto& [point, over] : cases) {
        EXPECT_EQ(IsPointOverUIObject(*device, point), over) << point.x;
    }
}

// A room in AR mode with the planes found, and a gesture component of each
// kind; gestures are handed to them as the gesture interactor would.
struct GestureRoom {
    GestureRoom() : room(*device, record, ARState::supported) {
        engine::World& world = device->GetWorld();
        single = world.CreateObject("Placer")->AddComponent<ARPlacementInteractableSingle>();
        single->_referenceObject = room.reference;
        // Subscribed before any tap, so the first placement is counted. The handler keeps this, so
        // a GestureRoom must stay where it was built.
        ARPlacementInteractableSingle::onPlacedObject(*device).Subscribe([this] { ++placed; });
        button = testing::CreateButton(world, "Button", nullptr, {0, 0}, {100, 100});
        // Gives up silently after 400 frames; a test that needs both planes has to assert the
        // count itself.
        for (int i = 0; i < 400 && room.planes->PlaneCount() < 2; ++i) {
            device->StepFrame(PLACEMENT_FRAME);
        }
    }

    xr::Gesture Tap(engine::Vector2 at, engine::Handle<engine::SceneObject> target = {}) {
        xr::Gesture gesture;
        // Start and current position are the same, so the gesture has no movement. An empty target
        // means the tap hit no object.
        gesture.Kind = xr::GestureKind::Tap;
        gesture.StartPosition = gesture.Position = at;
        gesture.TargetObject = target;
        return gesture;
    }
    // Points the camera from `eye` at `target` and ends a tap at the centre.
    void TapEnd(const engine::Vector3& eye, const engine::Vector3& target, bool cancelled = false,
                engine::Handle<engine::SceneObject> hitObject = {}) {
        // The view direction is target minus eye, which puts the target under the screen's centre,
        // where the tap is made. The pose is set before the frame so that the frame runs with the
        // new camera.
        device->Service<xr::ArTracking>().SetCameraPose(eye,
                                                        engine::math::LookRotation(target - eye));
        device->StepFrame(PLACEMENT_FRAME);
        xr::Gesture gesture = Tap(room.ScreenCentre(), hitObject);
        gesture.IsCancelled = cancelled;
        // Called directly, so CanStartManipulation is not asked first; these taps test the end of
        // the gesture alone.
        single->OnEndManipulation(gesture);
    }

    // Declared ahead of device and room because both are handed to the room's constructor, and
    // members are built in this order and destroyed in reverse.
    std::vector<std::string> record;
    testing::TestDevice device{"gestures"};
    ViewRoom room;
    engine::Handle<ARPlacementInteractableSingle> single;
    engine::Handle<engine::Button> button;
    int placed = 0;
};

TEST(ARPlacementInteractableSingle, PlacesOnTheSurfaceTurnedForEvenASinglePeer) {
    GestureRoom g;
    ASSERT_EQ(g.room.planes->PlaneCount(), 2u);
    const engine::Vector3 eye(0.0f);

    // Taps that place nothing: cancelled, on an object off the room layer,
    // seen from below the table.
    g.TapEnd(eye, TABLE_CENTRE, true);
    // Same view as the tap that succeeds below, so the hit object alone makes the difference.
    g.TapEnd(eye, TABLE_CENTRE, false, g.room.screenEnvironment);
    g.TapEnd({0.0f, -1.0f, 0.5f}, TABLE_CENTRE);
    EXPECT_FALSE(g.room.reference->ActiveSelf());
    EXPECT_EQ(g.placed, 0);

    g.TapEnd(eye, TABLE_CENTRE);
    ASSERT_TRUE(g.room.reference->ActiveSelf());
    EXPECT_TRUE(engine::math::ApproximatelyEqual(g.room.reference->Position(), TABLE_CENTRE,
                                                 PLACEMENT_EPSILON));
    // One peer already turns the room here, by 45 degrees counter-clockwise: 1 * -45 = -45.
    EXPECT_NEAR(YawOf(g.room.reference->Rotation()), -45.0f, PLACEMENT_EPSILON);
    EXPECT_EQ(g.placed, 1);
    EXPECT_TRUE(g.room.environment->_isRefObjectPlaced);

    // Locked, a tap elsewhere leaves it; unlocked, it moves there, turned again
    // from the surface's rotation, and nothing is raised.
    const engine::Vector3 floorSpot{1.5f, -1.4f, 2.5f};
    // The first placement has set the lock, so this tap must change nothing.
    g.TapEnd(eye, floorSpot);
    EXPECT_TRUE(engine::math::ApproximatelyEqual(g.room.reference->Position(), TABLE_CENTRE,
                                                 PLACEMENT_EPSILON));
    g.room.environment->_isRefObjectLocked = false;
    // The target is the room's own box this time, which is accepted where screenEnvironment was
    // refused.
    g.TapEnd(eye, floorSpot, false, g.room.roomBox);
    EXPECT_TRUE(engine::math::ApproximatelyEqual(g.room.reference->Position(), floorSpot,
                                                 PLACEMENT_EPSILON));
    // Still -45 and not -90: the turn starts afresh from the surface and does not add to the
    // room's present yaw.
    EXPECT_NEAR(YawOf(g.room.reference->Rotation()), -45.0f, PLACEMENT_EPSILON);
    EXPECT_EQ(g.placed, 1);
}

TEST(ARPlacementInteractableSingle, NeverStartsOnTheInterface) {
    GestureRoom g;
    // (50, 50) lies inside the 100 by 100 button at the origin, (640, 360) well outside it.
    EXPECT_FALSE(g.single->CanStartManipulation(g.Tap({50, 50})));
    EXPECT_TRUE(g.single->CanStartManipulation(g.Tap({640, 360})));
}

TEST(ARGestureRules, TheUIBlockedComponentsRefuseTheInterfaceTheLockAndForeignTargets) {
    GestureRoom g;
    engine::World& world = g.device->GetWorld();
    auto placement =
        world.CreateObject("Placement")->AddComponent<ARPlacementInteractableUIBlocked>();
    auto selection =
        world.CreateObject("Selectable")->AddComponent<ARSelectionInteractableUIBlocked>();
    const engine::Vector2 overButton{50, 50}, overScene{640, 360};

    EXPECT_FALSE(placement->CanStartManipulation(g.Tap(overButton)));
    EXPECT_TRUE(placement->CanStartManipulation(g.Tap(overScene, g.room.screenEnvironment)))
        << "before placing, any target";
    // Set by hand here; in use the end of the hint animation sets it. From now on a target is
    // checked: screenEnvironment is refused, while the room's box or no target at all still
    // passes.
    placement->isObjectPlaced = true;
    EXPECT_FALSE(placement->CanStartManipulation(g.Tap(overScene, g.room.screenEnvironment)));
    EXPECT_TRUE(placement->CanStartManipulation(g.Tap(overScene, g.room.roomBox)));
    EXPECT_TRUE(placement->CanStartManipulation(g.Tap(overScene)));

    // The lock is already set although nothing has been placed in this test, so selection is
    // refused until it is cleared.
    EXPECT_FALSE(selection->CanStartManipulation(g.Tap(overScene))) << "the room is locked";
    g.room.environment->_isRefObjectLocked = false;
    EXPECT_TRUE(selection->CanStartManipulation(g.Tap(overScene)));
    EXPECT_FALSE(selection->CanStartManipulation(g.Tap(overButton)));
    // A frame is stepped after the destruction before asking again. With no manager to consult,
    // selection is allowed and does not fail on the missing object.
    g.room.environment->Object().Destroy();
    g.device->StepFrame(PLACEMENT_FRAME);
    EXPECT_TRUE(selection->CanStartManipulation(g.Tap(overScene))) << "no environment manager";
}

TEST(EndUIAnimation, AnnouncesAndMarksThePlacementComponentPlaced) {
    testing::TestDevice device{"hint"};
    engine::World& world = device->GetWorld();
    auto placement =
        world.CreateObject("Placement")->AddComponent<ARPlacementInteractableUIBlocked>();
    auto end = world.CreateObject("End")->AddComponent<EndUIAnimation>();
    end->aRPlacementInteractableUIBlocked = placement;
    int raised = 0;
    EndUIAnimation::onPlacedObject(*device).Subscribe([&] { ++raised; });
    // Called directly, without playing the animation: one call raises the event once and sets the
    // flag on the linked component.
    end->StopAnimation();
    EXPECT_EQ(raised, 1);
    EXPECT_TRUE(placement->isObjectPlaced);
}

TEST(ReferenceObjectModeHandler, SwitchesTheRoomsOwnGesturesOffForGood) {
    testing::TestDevice device{"room"};
    engine::World& world = device->GetWorld();
    engine::Handle<engine::SceneObject> reference = world.CreateObject("ReferenceObject");
    engine::Handle<ARSelectionInteractableUIBlocked> selection;
    engine::Handle<xr::RotationInteractable> rotation;
    {
        // The handler is added last, but all three components are in place before the scope
        // closes, and the checks wait until after that.
        engine::BuildScope build(world);
        selection = reference->AddComponent<ARSelectionInteractableUIBlocked>();
        rotation = reference->AddComponent<xr::RotationInteractable>();
        reference->AddComponent<ReferenceObjectModeHandler>();
    }
    EXPECT_FALSE(selection->IsEnabled());
    EXPECT_FALSE(rotation->IsEnabled());
}

}  // namespace
}  // namespace vellumbra
