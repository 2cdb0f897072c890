/*
 * Follows the hints shown to a user in AR mode: first to find a plane, then to tap, then none once
 * the room is placed. HintRoom puts two faded-out panels, the animator and the UI manager beside a
 * room view. The tests step frames and read the captured log and the animator's current hint.
 */
#include "ar/ar_ui_manager.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ar/view_room.hpp"
#include "support/test_device.hpp"

namespace vellumbra {
namespace {

using ARState = ARCheckManager::ARState;
using Hint = ARHintAnimator::Hint;
using testing::ViewRoom;

constexpr double AR_UI_FRAME = 1.0 / 64.0;

// The view part with the hint object beside it: a find-a-plane and a
// tap-to-place panel under the hint animator and ARUIManager.
struct HintRoom {
    explicit HintRoom(ARState status) : room(*device, record, status), log(device->GetLog()) {
        engine::World& world = device->GetWorld();
        // Keeps creation open until the panels, faders and session origin are all linked.
        engine::BuildScope build(world);
        findPlane = testing::CreatePanel(world, "FindPlane", nullptr, 0.0f, false);
        tapToPlace = testing::CreatePanel(world, "TapToPlace", nullptr, 0.0f, false);
        engine::Handle<engine::SceneObject> hints = world.CreateObject("Hints");
        animator = hints->AddComponent<ARHintAnimator>();
        animator->_findPlaneHint = findPlane.Fader;
        animator->_tapToPlaceHint = tapToPlace.Fader;
        hints->AddComponent<ARUIManager>()->_sessionOrigin = room.rig;
    }

    std::vector<std::string> record;
    testing::TestDevice device{"hints"};
    ViewRoom room;
    engine::LogCapture log;
    testing::TestPanel findPlane, tapToPlace;
    engine::Handle<ARHintAnimator> animator;
};

TEST(ARUIManager, InARModeAsksForAPlaneThenForATapAndFadesOutOncePlaced) {
    HintRoom hints(ARState::supported);
    hints.device->StepFrame(AR_UI_FRAME);
    EXPECT_TRUE(hints.log.Contains("Playing AR UI"));
    EXPECT_TRUE(hints.log.Contains("Showing find a plane"));
    EXPECT_EQ(hints.animator->CurrentHint(), Hint::FindPlane);

    // Stops at the first plane, for one is enough to change the hint.
    for (int i = 0; i < 400 && hints.room.planes->PlaneCount() == 0; ++i) {
        hints.device->StepFrame(AR_UI_FRAME);
    }
    // One more frame lets the manager react to the plane, whichever component was updated first.
    hints.device->StepFrame(AR_UI_FRAME);
    EXPECT_TRUE(hints.log.Contains("Showing Tap to place"));
    EXPECT_EQ(hints.animator->CurrentHint(), Hint::TapToPlace);

    // Raised by hand, so no tap or real placement is needed. The current hint clears at once,
    // while the panels need the half second below to fade to zero.
    BasicPlaceOnPlane::OnPlacedObject(*hints.device).Raise();
    EXPECT_EQ(hints.animator->CurrentHint(), Hint::None);
    hints.device->StepSeconds(0.5);
    EXPECT_FLOAT_EQ(hints.tapToPlace.Group->Opacity, 0.0f);
    EXPECT_FLOAT_EQ(hints.findPlane.Group->Opacity, 0.0f);
}

TEST(ARUIManager, OutsideARModeShowsNoHint) {
    HintRoom hints(ARState::unsupported);
    // Three seconds give a wrong hint time to appear. The start message is logged in this mode
    // too, which shows that the manager ran.
    hints.device->StepSeconds(3.0);
    EXPECT_TRUE(hints.log.Contains("Playing AR UI"));
    EXPECT_FALSE(hints.log.Contains("Showing find a plane"));
    EXPECT_FALSE(hints.log.Contains("Showing Tap to place"));
    EXPECT_EQ(hints.animator->CurrentHint(), Hint::None);
}

}  // namespace
}  // namespace vellumbra
