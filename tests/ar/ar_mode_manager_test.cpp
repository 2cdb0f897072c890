/*
 * Tests how the AR check result is turned into a view mode, and what each mode switches on or off
 * in a room. ModeRoom builds a device and a room with a given result, and the manager picks its
 * mode in the first stepped frame: 0 for AR, 1 for screen, 2 for PC. From there the tests compare
 * component groups, rig pose, camera clearing and announcements, or call for a switch and follow
 * the cover that hides it. Nearly all expectations therefore depend on that first frame having
 * run.
 */
#include "ar/ar_mode_manager.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ar/vector2_extensions.hpp"
#include "ar/view_room.hpp"
#include "support/test_device.hpp"

namespace vellumbra {
namespace {

using ARState = ARCheckManager::ARState;
using ::testing::ElementsAre;
using testing::ViewRoom;

// A sixty-fourth is exact in binary, so times such as 0.59375 s fall on whole frames, here the
// 38th.
constexpr double AR_MODE_FRAME = 1.0 / 64.0;

// One device with the room's view-mode part; every ARModeChanged is noted with
// the mode it announced.
struct ModeRoom {
    // Both subscriptions are in place before the first frame, in which the manager makes its first
    // announcement.
    explicit ModeRoom(ARState status) : room(*device, record, status), log(device->GetLog()) {
        // Reads the mode while the event is being raised, so the list also proves that the mode
        // was set before the announcement.
        ARModeManager::ARModeChanged(*device).Subscribe(
            [this] { announced.push_back(ARModeManager::Instance(*device)->CurrentARMode); });
        AREnvironmentManager::OnScreenMode(*device).Subscribe([this] { ++screenModes; });
    }

    bool Enabled(const engine::Handle<engine::Component>& member) { return member->IsEnabled(); }
    // Keeps the order of the group, so the expected lists match members by position.
    std::vector<bool> States(const std::vector<engine::Handle<engine::Component>>& group) {
        std::vector<bool> states;
        for (const auto& member : group) {
            states.push_back(member->IsEnabled());
        }
        return states;
    }

    // Declared before room, which holds on to it and the device: members are built in this order
    // and destroyed in reverse, so both outlive the room.
    std::vector<std::string> record;
    std::vector<int> announced;
    int screenModes = 0;
    testing::TestDevice device{"view"};
    ViewRoom room;
    engine::LogCapture log;
};

TEST(ARModeManager, ChoosesTheViewModeFromTheARCheckResult) {
    struct Case {
        ARState status;
        int mode;
        bool modeButtonShown;
        const char* logLine;
    };
    // Every result but supported and pc ends in mode 1. For install the raw value 4 is visible
    // first and becomes 1 with the first frame.
    const Case cases[] = {
        {ARState::supported, 0, true, "Enabling AR Mode..."},
        {ARState::unsupported, 1, false, "Enabling Non-AR Mode..."},
        {ARState::checking, 1, false, "Enabling Non-AR Mode..."},
        {ARState::install, 1, false, "Enabling Non-AR Mode..."},
        {ARState::pc, 2, false, "Enabling PC Mode..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ARStateName(c.status));
        ModeRoom view(c.status);
        // Until the manager starts, the raw check result shows through.
        EXPECT_EQ(view.room.manager->CurrentARMode, static_cast<int>(c.status));
        // Checked before a frame is stepped, so the button must already be right when the room has
        // been built.
        EXPECT_EQ(view.room.modeButton->Object().ActiveSelf(), c.modeButtonShown);
        view.device->StepFrame(AR_MODE_FRAME);

        EXPECT_EQ(view.room.manager->CurrentARMode, c.mode);
        EXPECT_THAT(view.announced, ElementsAre(c.mode));
        EXPECT_TRUE(view.log.Contains(c.logLine));
        EXPECT_EQ(view.screenModes, c.mode == 0 ? 0 : 1) << "OnScreenMode outside AR only";
        // Outside AR there is nothing to place, so the room counts as placed and is shown at once.
        EXPECT_EQ(view.room.environment->_isRefObjectPlaced, c.mode != 0);
        EXPECT_EQ(view.room.reference->ActiveSelf(), c.mode != 0);
        EXPECT_EQ(view.room.screenEnvironment->ActiveSelf(), c.mode != 0);
    }
}

TEST(ARModeManager, SwitchesOnlyTheChosenGroupInItsOrder) {
    struct Case {
        ARState status;
        std::vector<bool> ar, screen, pc;
        std::vector<std::string> standIns;
    };
    const std::vector<bool> allOn(12, true), allOff(12, false);
    // The screen and PC groups overlap. PlayerMovement is switched on for both, while the gyro
    // driver belongs to screen mode and the mouse driver to PC mode, so the group that was not
    // chosen shows a single false. PlayerMovement.Disable appears once although both groups are
    // turned off, as it is already off the second time.
    const Case cases[] = {
        {ARState::supported,
         allOn,
         {false, false, false},
         {false, false, false},
         {"PlayerMovement.Disable", "MousePoseDriver.Disable", "GyroPoseDriver.Disable"}},
        {ARState::unsupported,
         allOff,
         {true, true, true},
         {true, false, true},
         {"PlayerMovement.Disable", "MousePoseDriver.Disable", "GyroPoseDriver.Disable",
          "PlayerMovement.Enable", "GyroPoseDriver.Enable"}},
        {ARState::pc,
         allOff,
         {true, false, true},
         {true, true, true},
         {"PlayerMovement.Disable", "MousePoseDriver.Disable", "GyroPoseDriver.Disable",
          "PlayerMovement.Enable", "MousePoseDriver.Enable"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ARStateName(c.status));
        ModeRoom view(c.status);
        // Drops whatever was recorded while the room was built, leaving the lines of the first
        // frame.
        view.record.clear();
        view.device->StepFrame(AR_MODE_FRAME);
        // Stops here if a member is missing, before the lists are compared by position.
        ASSERT_EQ(view.room.manager->ARGroup().size(), 12u) << "every AR member is found";
        EXPECT_EQ(view.States(view.room.manager->ARGroup()), c.ar);
        EXPECT_EQ(view.States(view.room.manager->ScreenGroup()), c.screen);
        EXPECT_EQ(view.States(view.room.manager->PCGroup()), c.pc);
        std::vector<std::string> switched;
        for (const std::string& line : view.record) {
            // The record can hold other calls too; just the switching matters for the order.
            if (line.ends_with(".Enable") || line.ends_with(".Disable")) {
                switched.push_back(line);
            }
        }
        EXPECT_EQ(switched, c.standIns) << "PC group off, then the screen group, then one on";
    }
}

TEST(ARModeManager, ScreenAndPCModesPutTheRigAtTheStandingPointAndShowTheSky) {
    for (ARState status : {ARState::unsupported, ARState::pc}) {
        SCOPED_TRACE(ARStateName(status));
        ModeRoom view(status);
        // Rig, camera and clear mode are first set to other values, so the expectations below can
        // hold only if the mode change resets them.
        view.room.rig->SetPosition({3.0f, 0.0f, 3.0f});
        view.room.camera->SetLocalPosition({0.0f, 0.2f, 0.0f});
        view.room.mainCamera->Clear = engine::CameraClear::SolidColor;
        view.device->StepFrame(AR_MODE_FRAME);
        EXPECT_TRUE(
            engine::math::ApproximatelyEqual(view.room.rig->Position(), {0.0f, 1.5f, -2.0f}));
        EXPECT_TRUE(engine::math::ApproximatelyEqual(view.room.camera->LocalPosition(),
                                                     engine::Vector3(0.0f)));
        EXPECT_TRUE(
            engine::math::ApproximatelyEqual(view.room.camera->Forward(), engine::math::FORWARD));
        EXPECT_EQ(view.room.mainCamera->Clear, engine::CameraClear::SkyBox);
    }
}

TEST(ARModeManager, TogglingARToScreenToARRehidesAndRelocksTheRoom) {
    ModeRoom view(ARState::supported);
    view.device->StepFrame(AR_MODE_FRAME);
    ASSERT_TRUE(view.room.mainCamera->Clear == engine::CameraClear::SolidColor) << "camera feed";
    // Unlocks and shows the room as if it had been placed, so the return to AR has something to
    // undo.
    view.room.environment->_isRefObjectLocked = false;
    view.room.reference->SetActive(true);

    // The first click goes from AR to screen mode without a frame being stepped, so the effects
    // are expected at once.
    ASSERT_TRUE(view.room.modeButton->Click());
    EXPECT_EQ(view.room.manager->CurrentARMode, 1);
    EXPECT_TRUE(view.room.reference->ActiveSelf());
    EXPECT_TRUE(view.room.environment->_isRefObjectPlaced);
    EXPECT_FALSE(view.room.environment->_isRefObjectLocked) << "screen mode leaves the lock alone";
    EXPECT_TRUE(view.room.playerMovement->IsEnabled());
    EXPECT_FALSE(view.room.placer->IsEnabled());
    EXPECT_EQ(view.room.mainCamera->Clear, engine::CameraClear::SkyBox);

    ASSERT_TRUE(view.room.modeButton->Click());
    EXPECT_EQ(view.room.manager->CurrentARMode, 0);
    EXPECT_FALSE(view.room.reference->ActiveSelf());
    EXPECT_FALSE(view.room.screenEnvironment->ActiveSelf());
    // Back in AR the room is hidden, locked and no longer placed, so it has to be placed anew.
    EXPECT_TRUE(view.room.environment->_isRefObjectLocked);
    EXPECT_FALSE(view.room.environment->_isRefObjectPlaced);
    EXPECT_FALSE(view.room.highlight->ActiveSelf());
    EXPECT_FALSE(view.room.playerMovement->IsEnabled());
    EXPECT_TRUE(view.room.placer->IsEnabled());
    EXPECT_EQ(view.room.mainCamera->Clear, engine::CameraClear::SolidColor);
    // The 0 at the start comes from the first frame, the other two from the clicks. OnScreenMode
    // belongs to the middle one alone.
    EXPECT_THAT(view.announced, ElementsAre(0, 1, 0));
    EXPECT_EQ(view.screenModes, 1);
}

TEST(ARModeManager, TheCoverBlocksInputForNineTenthsOfASecondDuringASwitch) {
    ModeRoom view(ARState::supported);
    view.device->StepFrame(AR_MODE_FRAME);
    const engine::Vector2 spot{640.0f, 100.0f};  // under nothing but the cover
    // Makes sure that no other UI lies at this point, so a hit later on can come only from the
    // cover.
    ASSERT_FALSE(IsPointOverUIObject(*view.device, spot));

    view.room.manager->SwitchMode();
    EXPECT_FLOAT_EQ(view.room.cover.Group->Opacity, 1.0f) << "opaque at once";
    EXPECT_TRUE(IsPointOverUIObject(*view.device, spot));
    const double start = view.device->GetClock().Time();
    // Steps whole frames until the given time since the switch, not since the last call: going
    // from 0.59375 to 0.875 takes 18 frames. The 1e-9 keeps a rounding error in the subtraction
    // from adding a frame.
    auto stepTo = [&](double seconds) {
        while (view.device->GetClock().Time() - start < seconds - 1e-9) {
            view.device->StepFrame(AR_MODE_FRAME);
        }
    };
    stepTo(0.59375);
    EXPECT_FLOAT_EQ(view.room.cover.Group->Opacity, 1.0f);
    stepTo(0.875);
    // Frame 56 at 0.875 s and frame 60 at 0.9375 s lie on either side of the 0.9 s, so input is
    // still blocked at the first and free at the second.
    EXPECT_TRUE(IsPointOverUIObject(*view.device, spot));
    stepTo(0.9375);
    EXPECT_FLOAT_EQ(view.room.cover.Group->Opacity, 0.0f);
    EXPECT_FALSE(IsPointOverUIObject(*view.device, spot));
}

TEST(ARModeManager, SwitchingWithoutARSupportOnlyCoversAndAnnounces) {
    ModeRoom view(ARState::unsupported);
    view.device->StepFrame(AR_MODE_FRAME);
    view.room.manager->SwitchMode();
    EXPECT_EQ(view.room.manager->CurrentARMode, 1);
    // The mode stays 1 but is announced a second time, so subscribers must cope with an
    // announcement that changes nothing.
    EXPECT_THAT(view.announced, ElementsAre(1, 1));
    EXPECT_FLOAT_EQ(view.room.cover.Group->Opacity, 1.0f);
    EXPECT_TRUE(view.room.gyro->IsEnabled());
}

TEST(ARModeManager, ASecondManagerRemovesItselfAndTheFirstDropsTheSubscribersWhenDestroyed) {
    ModeRoom view(ARState::pc);
    engine::Handle<ARModeManager> second =
        view.device->GetWorld().CreateObject("Second")->AddComponent<ARModeManager>();
    // The second manager is gone as soon as it is added, before a frame has run.
    EXPECT_FALSE(second);
    view.device->StepFrame(AR_MODE_FRAME);
    EXPECT_THAT(view.announced, ElementsAre(2)) << "only the registered manager announces";

    view.room.manager->Object().Destroy();
    view.device->StepFrame(AR_MODE_FRAME);
    EXPECT_FALSE(ARModeManager::Instance(*view.device));
    // The handler that ModeRoom subscribed is dropped too, so nothing is announced to it after
    // this point.
    EXPECT_EQ(ARModeManager::ARModeChanged(*view.device).HandlerCount(), 0u);
}

}  // namespace
}  // namespace vellumbra
