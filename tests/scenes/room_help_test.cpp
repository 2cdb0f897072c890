// Help for keys: F1 opens the help overlay on its keys page, which lists the
// keys of the current view mode, in the lobby and in the room; the first room
// entry in PC mode shows the walking hint once the onboarding is gone.

#include <gtest/gtest.h>

#include "ar/ar_mode_manager.hpp"
#include "scenes/lobby_controls.hpp"
#include "scenes/scenes.hpp"
#include "session/experience_manager.hpp"
#include "session/first_entry_hint.hpp"
#include "session/key_help_page.hpp"
#include "support/room_devices.hpp"
#include "ui/help_panel_manager.hpp"
#include "ui/notice_panel.hpp"

namespace vellumbra {
namespace {

using LobbyUser = scenes::LobbyControls;
using testing::RoomDevices;

// Drives one simulated user through the lobby and into a room, and checks what the help overlay,
// the onboarding and the walking hint show on the way. The fixture leaves the device in the lobby
// scene; the tests move on from there by clicking scene controls or tapping keys, run frames so
// that the change can take effect, and then read the shown page or notice out of the world. The
// key texts are also checked on their own, with no device at all.
class RoomHelpTest : public ::testing::Test {
protected:
    RoomHelpTest() : device(devices.Add("ann")), user(device) {
        scenes::RegisterScenes(device);
        device.Scenes().Load(scenes::LOBBY_SCENE);
    }
    LobbyUser::FrameRunner Runner() {
        // LobbyControls gives its time limits in seconds while RunUntil counts frames, so the
        // limit is divided by the frame length and cut to whole frames.
        return [this](const std::function<bool()>& condition, double maxSeconds) {
            return devices.RunUntil(condition,
                                    static_cast<int>(maxSeconds / RoomDevices::FRAME_SECONDS));
        };
    }
    void Tap(engine::Key key) {
        auto& input = device.Service<engine::Input>();
        input.PressKey(key);
        // One frame runs while the key is down, so the scene can see the press before the release.
        devices.Frame();
        input.ReleaseKey(key);
        devices.RunSeconds(0.5);
    }
    // A failed ASSERT here ends only this helper, not the test that called it.
    void Enter() {
        ASSERT_TRUE(user.PressStart(Runner()));
        ASSERT_EQ(user.AskForRoom(Runner(), "Ann", "Lab"), "CREATE");
        user.CreateJoinButton()->Click();
        ASSERT_TRUE(devices.RunUntil([&] { return user.IsInRoomScene(); }));
    }
    // The page shown in the help overlay and its text.
    std::pair<std::string, std::string> ShownPage() {
        auto help = device.GetWorld().FindComponent<HelpPanelManager>();
        if (!help) {
            return {"(no help)", ""};
        }
        // The first active child counts as the shown page, and its text is that of the first label
        // found under it. "(none)" means that the overlay exists but has no active page, "(no
        // help)" that the world has no help manager.
        for (std::size_t i = 0; i < help->_helpPanels->ChildCount(); ++i) {
            engine::SceneObject* page = help->_helpPanels->Child(i);
            if (page->ActiveSelf()) {
                return {page->Name(), page->GetComponentInChildren<engine::Label>()->Text};
            }
        }
        return {"(none)", ""};
    }
    bool IsHelpOpen() { return device.GetWorld().FindComponent<HelpPanelManager>()->IsOpen(); }
    std::string Notice() {
        auto panel = NoticePanel::Instance(device);
        // A missing panel and a panel without text read the same, so a test for no notice passes
        // in both cases.
        return panel ? panel->CurrentText() : "";
    }

    // The order of these three matters: members are built in the order they are declared, device
    // refers to what devices.Add returns, and user is built from device.
    RoomDevices devices;
    engine::Device& device;
    LobbyUser user;
};

TEST_F(RoomHelpTest, F1OpensTheKeysPageOfTheLobbyAndOfThePcModeAndClosesIt) {
    ASSERT_TRUE(user.PressStart(Runner()));
    Tap(engine::Key::F1);
    EXPECT_TRUE(IsHelpOpen());
    EXPECT_EQ(ShownPage(),
              std::make_pair(std::string("KEYS"), KeyHelpPage::KeysText(KeyHelpPage::LOBBY)));
    Tap(engine::Key::F1);
    EXPECT_FALSE(IsHelpOpen());

    // The same user goes on from the lobby, now with the overlay closed, so the second half also
    // shows that F1 opens it again after a scene change and with another page.
    ASSERT_EQ(user.AskForRoom(Runner(), "Ann", "Lab"), "CREATE");
    user.CreateJoinButton()->Click();
    ASSERT_TRUE(devices.RunUntil([&] { return user.IsInRoomScene(); }));
    devices.RunSeconds(0.5);
    Tap(engine::Key::F1);
    EXPECT_TRUE(IsHelpOpen());
    const auto [page, text] = ShownPage();
    EXPECT_EQ(page, "KEYS");
    EXPECT_EQ(text, KeyHelpPage::KeysText(ARModeManager::PC_MODE));
    // The comparison above takes both sides from KeysText and would hold for any wording; this one
    // needs a word that the page must really contain.
    EXPECT_NE(text.find("Alt"), std::string::npos);
}

// Every view mode has its own page, and none names the others' controls.
TEST(KeyHelpPageText, EachViewModeNamesOnlyItsOwnControls) {
    const std::string pc = KeyHelpPage::KeysText(ARModeManager::PC_MODE);
    const std::string screen = KeyHelpPage::KeysText(ARModeManager::SCREEN_MODE);
    const std::string ar = KeyHelpPage::KeysText(ARModeManager::AR_MODE);
    EXPECT_NE(pc.find("WASD"), std::string::npos);
    EXPECT_EQ(screen.find("WASD"), std::string::npos);
    EXPECT_NE(screen.find("pad"), std::string::npos);
    EXPECT_EQ(ar.find("pad"), std::string::npos);
    EXPECT_NE(ar.find("surface"), std::string::npos);
    // Only AR gestures move the side table.
    EXPECT_NE(ar.find("Drag the side table"), std::string::npos);
    EXPECT_EQ(pc.find("side table"), std::string::npos);
    EXPECT_EQ(screen.find("side table"), std::string::npos);
}

// Regression: "?" was drawn, and pressable, above the onboarding screen.
TEST_F(RoomHelpTest, TheOnboardingCoversEveryControlOfTheRoomWhileItShows) {
    Enter();
    ASSERT_TRUE(devices.RunUntil(
        [&] { return ExperienceManager::Instance(device)->IsPlayerInstantiated(); }, 300));
    engine::SceneObject* onboarding = device.GetWorld().FindObject("Canvas/Instructions");
    ASSERT_NE(onboarding, nullptr);
    ASSERT_TRUE(onboarding->ActiveInHierarchy());
    // Climbs from the object through its parents, so the onboarding object itself counts as well
    // as everything below it.
    const auto isOnboarding = [&](const engine::SceneObject& object) {
        for (const engine::SceneObject* at = &object; at != nullptr; at = at->Parent()) {
            if (at == onboarding) {
                return true;
            }
        }
        return false;
    };
    int covered = 0;
    for (const auto& control : device.GetWorld().FindComponents<engine::UiControl>()) {
        engine::SceneObject& object = control->Object();
        auto element = object.GetComponent<engine::RectElement>();
        // Controls that are disabled, fully transparent or without a rectangle cannot be seen or
        // pressed in the way tested here, and the onboarding's own controls are meant to be on
        // top.
        if (!element || !control->IsActiveAndEnabled() ||
            engine::EffectiveGroup(object).Opacity <= 0.0f || isOnboarding(object)) {
            continue;
        }
        // Asks what a press at the control's centre would meet. The first hit is the topmost one,
        // and it has to belong to the onboarding; only the centre is probed, not the edges.
        const std::vector<engine::Handle<engine::RectElement>> hits =
            engine::UiHitTest(device, element->WorldRect().Center());
        ASSERT_FALSE(hits.empty()) << object.Name();
        EXPECT_TRUE(isOnboarding(hits.front()->Object()))
            << object.Name() << " is above the onboarding, under " << hits.front()->Object().Name();
        ++covered;
    }
    // Without this the test would pass if the loop had skipped every control; at least six must
    // have been checked.
    EXPECT_GT(covered, 5) << "the room's controls were looked at";
}

TEST_F(RoomHelpTest, TheFirstEntryInPcModeHintsAtTheKeysOnceTheOnboardingIsGone) {
    Enter();
    ASSERT_TRUE(devices.RunUntil(
        [&] { return ExperienceManager::Instance(device)->IsPlayerInstantiated(); }, 300));
    EXPECT_EQ(Notice(), "") << "not over the onboarding";
    device.GetWorld()
        .FindObject("Canvas/Instructions/Main Panel/Skip Button")
        ->GetComponent<engine::Button>()
        ->Click();
    // The hint is awaited for up to 200 frames after the skip, since the onboarding does not have
    // to vanish at once.
    ASSERT_TRUE(devices.RunUntil([&] { return Notice() == FirstEntryHint::TEXT; }, 200));
    // The wait above compares with the constant itself, so the wording is pinned separately here.
    EXPECT_STREQ(FirstEntryHint::TEXT, "Arrows or WASD to walk, Alt for mouse look, F1 for help");
    // Runs through the full display time and the fade, plus 0.1 s so that the check does not fall
    // on the last frame of the fade.
    devices.RunSeconds(FirstEntryHint::SECONDS + NoticePanel::FADE_SECONDS + 0.1);
    EXPECT_EQ(Notice(), "") << "it fades";

    // Back to the lobby and into a room again: no second hint.
    device.GetWorld().FindObject("Canvas/Leave Button")->GetComponent<engine::Button>()->Click();
    // Gives the leave dialog time to open before its main button is clicked.
    devices.RunSeconds(0.5);
    device.GetWorld()
        .FindObject("Canvas/Dialog/Main Action")
        ->GetComponent<engine::Button>()
        ->Click();
    ASSERT_TRUE(devices.RunUntil([&] { return !user.IsInRoomScene(); }));
    ASSERT_TRUE(user.PressStart(Runner()));
    ASSERT_EQ(user.AskForRoom(Runner(), "", "Lab2"), "CREATE");
    user.CreateJoinButton()->Click();
    ASSERT_TRUE(devices.RunUntil([&] { return user.IsInRoomScene(); }));
    // RunUntil returns false when its frames run out, so this passes only if the hint appears in
    // none of the 1500 frames, far more than the 200 allowed for the first hint.
    EXPECT_FALSE(devices.RunUntil([&] { return Notice() == FirstEntryHint::TEXT; }, 1500));
}

}  // namespace
}  // namespace vellumbra
