/*
 * Tests panel fades and the switches built on them against a simulated clock, comparing opacity
 * and input flags with the values a linear fade gives at each frame. A shared scene holds the
 * device, its world and a button lying under the panels; the fixtures inherit it, while the switch
 * table creates one per case. Tests start a fade or switch, step fixed frames, and read the
 * panel's opacity group. Some follow input through to the control found at one point, and back key
 * tests also count the running tweens. Switches by call, click and key go through the same checks.
 */
#include "ui/ui_fader.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/test_device.hpp"
#include "ui/button_navigator.hpp"
#include "ui/previous_panel_navigator.hpp"
#include "ui/test_panels.hpp"

namespace vellumbra {
namespace {

using engine::Handle;
using engine::Key;

// Frames of 1/64 s keep the clock's times exact in binary.
constexpr double FADER_FRAME = 1.0 / 64.0;
// Absorbs rounding in computed targets, so a target the clock has in effect reached does not cost
// another frame.
constexpr double FADER_EPSILON = 1e-9;

engine::DeviceProfile AndroidProfile() {
    engine::DeviceProfile profile;
    profile.IsAndroid = true;
    profile.IsDesktopBuild = false;
    return profile;
}

struct FaderScene {
    explicit FaderScene(engine::DeviceProfile profile = {}) : device("fader", profile) {}

    double Now() { return device->GetClock().Time(); }
    // Stops on the first frame at or past the target, so the clock may overshoot by less than a
    // frame: a target of 0.1 ends at 0.109375.
    void StepUntil(double seconds) {
        while (Now() < seconds - FADER_EPSILON) {
            device->StepFrame(FADER_FRAME);
        }
    }
    // A plain panel is not a control, so while it blocks input the result is an empty handle, and
    // once it lets input through the button below is found.
    Handle<engine::UiControl> ControlAtPanel() {
        return device->Service<engine::UiEvents>().ControlAt(engine::Vector2(50.0f));
    }

    testing::TestDevice device;
    engine::World& world = device->GetWorld();
    // Under every panel of these tests, so that a tap passes to it exactly when
    // the panels above let input through.
    Handle<engine::Button> buttonBelow = testing::CreateButton(world, "Below", nullptr);
};

class FaderTest : public ::testing::Test, public FaderScene {};

TEST_F(FaderTest, OverlappingFadeInAndFadeOutStayOpaqueUntilTheFadeOutThenPassInput) {
    testing::TestPanel panel = testing::CreatePanel(world, "Panel", nullptr, 0.0f, false);
    // Here the fade-in spans 0.1 to 0.6 s and the fade-out 0.6 to 0.9 s. The later call makes the
    // panel opaque at once, and the running fade-in must not pull it down again.
    panel.Fader->FadeIn(0.5f, 0.1f);
    panel.Fader->FadeOut(0.3f, 0.6f);
    EXPECT_EQ(panel.Group->Opacity, 1.0f);
    EXPECT_TRUE(panel.Group->Interactable);
    EXPECT_TRUE(panel.Group->BlocksInput);

    float previous = 1.0f;
    while (Now() < 1.0) {
        device->StepFrame(FADER_FRAME);
        const double t = Now();
        const float opacity = panel.Group->Opacity;
        SCOPED_TRACE("at " + std::to_string(t) + " s");
        if (t < 0.6) {
            EXPECT_EQ(opacity, 1.0f);
            EXPECT_FALSE(ControlAtPanel()) << "the panel blocks input while it shows";
        } else if (t < 0.9) {
            // At the first frame past 0.6 s, t is 0.609375 and the expected opacity 0.96875.
            EXPECT_NEAR(opacity, 1.0 - (t - 0.6) / 0.3, 1e-4);
            EXPECT_LT(opacity, previous);
            EXPECT_TRUE(panel.Group->BlocksInput);
        } else {
            EXPECT_EQ(opacity, 0.0f);
            EXPECT_FALSE(panel.Group->Interactable);
            EXPECT_FALSE(panel.Group->BlocksInput);
            EXPECT_EQ(ControlAtPanel(), Handle<engine::UiControl>(buttonBelow));
        }
        previous = opacity;
    }
    EXPECT_TRUE(panel.Object->ActiveSelf()) << "a faded-out panel stays active";
}

TEST_F(FaderTest, FadeOutOnATransparentPanelMakesItOpaqueFirst) {
    testing::TestPanel panel = testing::CreatePanel(world, "Panel", nullptr, 0.0f, true);
    panel.Fader->FadeOut();
    EXPECT_EQ(panel.Group->Opacity, 1.0f);
    // Looks one frame ahead to leave the loop at 0.296875, the last frame before the default 0.3 s
    // is over; the next step, to 0.3125, must finish the fade.
    while (Now() + FADER_FRAME < 0.3) {
        device->StepFrame(FADER_FRAME);
        EXPECT_NEAR(panel.Group->Opacity, 1.0 - Now() / 0.3, 1e-4) << "at " << Now() << " s";
        EXPECT_TRUE(panel.Group->BlocksInput) << "input is blocked until the fade completes";
    }
    device->StepFrame(FADER_FRAME);
    EXPECT_EQ(panel.Group->Opacity, 0.0f);
    EXPECT_FALSE(panel.Group->Interactable);
    EXPECT_EQ(ControlAtPanel(), Handle<engine::UiControl>(buttonBelow));
}

TEST_F(FaderTest, AFadeOutCompletesAndDeactivatesEvenAfterALaterFadeInBegan) {
    testing::TestPanel panel = testing::CreatePanel(world, "Panel");
    // The fade-out runs to 0.2 s. The fade-in starts at 0.109375 and is done by about 0.16, so the
    // fade-out has the last word, and 0.25 lies past both.
    panel.Fader->FadeOut(0.2f, 0.0f);
    StepUntil(0.1);
    panel.Fader->FadeIn(0.05f, 0.0f);
    StepUntil(0.25);
    // The fade-in wrote last while both ran, but the fade-out ends later.
    EXPECT_EQ(panel.Group->Opacity, 0.0f);
    EXPECT_FALSE(panel.Group->Interactable);
    EXPECT_FALSE(panel.Group->BlocksInput);
}

TEST_F(FaderTest, AFadeKeepsRunningWhileThePanelIsHidden) {
    testing::TestPanel panel = testing::CreatePanel(world, "Panel", nullptr, 0.0f, false);
    panel.Fader->FadeIn();
    // Hidden before any frame is stepped, so the whole fade has to run without the panel being
    // active.
    panel.Object->SetActive(false);
    StepUntil(0.3);
    EXPECT_EQ(panel.Group->Opacity, 1.0f);
}

// The three ways a panel switch starts: each cross-fades `time` out, then
// `time` in, the next panel starting only once the current one has vanished.
struct SwitchCase {
    const char* Name;
    // Length of one half of the switch; the whole takes twice as long. It has to agree with the
    // duration used by the matching Start function.
    float Time;
    // Starts the switch between the two panels; returns when it started.
    std::function<double(FaderScene&, testing::TestPanel&, testing::TestPanel&)> Start;
};

TEST(SwitchScreens, TheNextPanelAppearsOnlyOnceTheCurrentOneHasVanished) {
    const SwitchCase cases[] = {
        {"SwitchScreens", 0.3f,
         [](FaderScene& test, testing::TestPanel& current, testing::TestPanel& next) {
             SwitchScreens(current.Fader, next.Fader, 0.3f);
             return test.device->GetClock().Time();
         }},
        {"ButtonNavigator click", ButtonNavigator::SWITCH_TIME,
         [](FaderScene& test, testing::TestPanel& current, testing::TestPanel& next) {
             Handle<engine::Button> button =
                 testing::CreateButton(test.world, "Next", current.Object.Get());
             Handle<ButtonNavigator> navigator = button->Object().AddComponent<ButtonNavigator>();
             navigator->_currentPanel = current.Fader;
             navigator->_nextPanel = next.Fader;
             // Gives the new component a frame before the click. The start time is read
             // afterwards, so this frame does not count towards the fade.
             test.device->StepFrame(FADER_FRAME);
             EXPECT_TRUE(button->Click());
             return test.device->GetClock().Time();
         }},
        {"PreviousPanelNavigator back key", 0.3f,
         [](FaderScene& test, testing::TestPanel& current, testing::TestPanel& next) {
             Handle<PreviousPanelNavigator> navigator =
                 current.Object->AddComponent<PreviousPanelNavigator>();
             // Only the previous panel is set; the navigator is expected to find the current one
             // on its own object, as checked below.
             navigator->_previousPanel = next.Fader;
             engine::Input& input = test.device->Service<engine::Input>();
             input.PressKey(Key::Back);
             test.device->StepFrame(FADER_FRAME);
             // Released after one frame, since each further frame with the key down would start
             // the switch afresh.
             input.ReleaseKey(Key::Back);
             EXPECT_EQ(navigator->_currentPanel, current.Fader);
             return test.device->GetClock().Time();
         }},
    };
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FaderScene test(AndroidProfile());
        testing::TestPanel current = testing::CreatePanel(test.world, "Current");
        testing::TestPanel next = testing::CreatePanel(test.world, "Next", nullptr, 0.0f, false);
        next.Object->SetActive(false);

        const double start = c.Start(test, current, next);
        const double time = c.Time;
        EXPECT_TRUE(next.Object->ActiveSelf());
        EXPECT_TRUE(next.Group->Interactable) << "the next panel takes input at once";
        // With a time of 0.3, the current panel is at half opacity after 0.15 s with the next
        // still at 0, and the next is at half after 0.45 s. The extra 0.1 s checks that both
        // settle.
        while (test.Now() < start + 2 * time + 0.1) {
            test.device->StepFrame(FADER_FRAME);
            const double t = test.Now() - start;
            SCOPED_TRACE("at " + std::to_string(t) + " s after the switch");
            const float currentOpacity = current.Group->Opacity;
            const float nextOpacity = next.Group->Opacity;
            if (t < time) {
                EXPECT_NEAR(currentOpacity, 1.0 - t / time, 1e-4);
                EXPECT_EQ(nextOpacity, 0.0f);
            } else if (t < 2 * time) {
                EXPECT_EQ(currentOpacity, 0.0f);
                EXPECT_NEAR(nextOpacity, (t - time) / time, 1e-4);
            } else {
                EXPECT_EQ(currentOpacity, 0.0f);
                EXPECT_EQ(nextOpacity, 1.0f);
                EXPECT_FALSE(current.Group->BlocksInput);
                EXPECT_TRUE(next.Group->BlocksInput);
            }
        }
    }
}

class BackKeyTest : public ::testing::Test, public FaderScene {
protected:
    // Back key switches happen on Android alone, so the default profile would leave these tests
    // without any switch.
    BackKeyTest() : FaderScene(AndroidProfile()) {}

    void SetUp() override {
        current = testing::CreatePanel(world, "Current");
        previous = testing::CreatePanel(world, "Previous", nullptr, 0.0f, false);
        previous.Object->SetActive(false);
        navigator = current.Object->AddComponent<PreviousPanelNavigator>();
        navigator->_previousPanel = previous.Fader;
    }

    testing::TestPanel current;
    testing::TestPanel previous;
    Handle<PreviousPanelNavigator> navigator;
    engine::Input& input = device->Service<engine::Input>();
    engine::Tweens& tweens = device->Service<engine::Tweens>();
};

TEST_F(BackKeyTest, HoldingTheBackKeyRestartsTheSwitchEachFrameAndEndsOnThePreviousPanel) {
    constexpr int HELD_FRAMES = 5;
    input.PressKey(Key::Back);
    device->StepFrames(HELD_FRAMES, FADER_FRAME);
    input.ReleaseKey(Key::Back);
    const double lastStart = Now();
    // A fade-out and a fade-in per frame of the hold, none finished yet.
    EXPECT_EQ(tweens.RunningCount(), 2u * HELD_FRAMES);

    // The switch that completes is the one started in the last frame.
    StepUntil(lastStart + 0.6 - FADER_FRAME);
    // The last switch began at 0.078125 and ends at 0.678125. This frame is at 0.671875, where the
    // switch begun a frame earlier is already over but the last one's fade-in is not.
    EXPECT_GT(tweens.RunningCount(), 0u);
    EXPECT_LT(previous.Group->Opacity, 1.0f);
    StepUntil(lastStart + 0.6);
    EXPECT_EQ(tweens.RunningCount(), 0u);
    EXPECT_TRUE(previous.Object->ActiveSelf());
    EXPECT_EQ(previous.Group->Opacity, 1.0f);
    EXPECT_TRUE(previous.Group->BlocksInput);
    EXPECT_EQ(current.Group->Opacity, 0.0f);
    EXPECT_FALSE(current.Group->Interactable);
    EXPECT_FALSE(current.Group->BlocksInput);
}

TEST_F(BackKeyTest, EscapeCountsAsTheBackKey) {
    input.PressKey(Key::Escape);
    device->StepFrame(FADER_FRAME);
    // One frame with the key down starts one switch, made of two tweens.
    EXPECT_EQ(tweens.RunningCount(), 2u);
}

TEST(PreviousPanelNavigator, SwitchesOnlyOnAndroidWithAPreviousPanelWhileTheKeyIsHeld) {
    struct Case {
        const char* Name;
        bool IsAndroid;
        bool HasPrevious;
        bool Held;
        bool Switches;
    };
    // Each later case changes one condition of the first, so a failure names the condition that
    // was ignored.
    const Case cases[] = {
        {"android, held", true, true, true, true},
        {"not android", false, true, true, false},
        {"no previous panel", true, false, true, false},
        {"key not held", true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        engine::DeviceProfile profile;
        profile.IsAndroid = c.IsAndroid;
        testing::TestDevice device("back", profile);
        testing::TestPanel current = testing::CreatePanel(device->GetWorld(), "Current");
        testing::TestPanel previous =
            testing::CreatePanel(device->GetWorld(), "Previous", nullptr, 0.0f, false);
        previous.Object->SetActive(false);
        Handle<PreviousPanelNavigator> navigator =
            current.Object->AddComponent<PreviousPanelNavigator>();
        if (c.HasPrevious) {
            navigator->_previousPanel = previous.Fader;
        }
        engine::Input& input = device->Service<engine::Input>();
        if (c.Held) {
            input.PressKey(Key::Back);
        }
        device->StepFrame(FADER_FRAME);
        input.ReleaseKey(Key::Back);
        // Sixty frames last 0.9375 s, more than the 0.6 s of a switch, so a switch that began is
        // complete when the panels are read.
        device->StepFrames(60, FADER_FRAME);
        EXPECT_EQ(previous.Object->ActiveSelf(), c.Switches);
        EXPECT_EQ(previous.Group->Opacity, c.Switches ? 1.0f : 0.0f);
        EXPECT_EQ(current.Group->Opacity, c.Switches ? 0.0f : 1.0f);
    }
}

}  // namespace
}  // namespace vellumbra
