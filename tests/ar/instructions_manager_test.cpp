/*
 * Runs the onboarding show on a simulated device and checks what is visible at each moment. The
 * fixture wires the panels to an InstructionsManager; the first stepped frame starts the show, so
 * tests take their zero time just after it. From there they advance frame by frame and compare
 * opacities, captions and active flags with one timeline: display, 0.6 s pause, next slide, and a
 * final second before everything goes inactive. Skipping and mismatched slide counts are
 * variations of that timeline.
 */
#include "ar/instructions_manager.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ar/ar_check_manager.hpp"
#include "support/test_device.hpp"
#include "ui/test_panels.hpp"

namespace vellumbra {
namespace {

using ARState = ARCheckManager::ARState;
using engine::Handle;

// Frames of 1/64 s keep the clock's times exact in binary.
constexpr double INSTRUCTIONS_FRAME = 1.0 / 64.0;
// Slack for comparing clock times: without it a target that rounds a hair above an exact frame
// time would cost StepUntil one extra frame.
constexpr double INSTRUCTIONS_EPSILON = 1e-9;

// The onboarding screen as the room scene lays it out: the onboarding object
// with the main panel inside, the image panel (picture and caption) and the
// status line inside that, and a skip button.
struct Onboarding {
    // Only wires the scene; the main panel stays hidden until a test steps the first frame. The
    // slides argument is the number set on the manager, while pictures is how many pictures and
    // captions it really gets, so the two can be made to disagree.
    Onboarding(int slides, float timeToWait, ARState arStatus = ARState::supported,
               int pictures = 3) {
        device->State<ARCheckManager::Shared>().ARStatus = arStatus;
        engine::World& world = device->GetWorld();
        screen = testing::CreatePanel(world, "Onboarding");
        mainPanel = testing::CreatePanel(world, "MainPanel", screen.Object.Get());
        imagePanel = testing::CreatePanel(world, "ImagePanel", mainPanel.Object.Get());
        image = engine::CreateUiObject(world, "Image", imagePanel.Object.Get(), {}, {100, 100})
                    ->Object()
                    .AddComponent<engine::ImageElement>();
        caption = engine::CreateUiObject(world, "Caption", imagePanel.Object.Get(), {}, {100, 20})
                      ->Object()
                      .AddComponent<engine::Label>("caption placeholder");
        status = engine::CreateUiObject(world, "Status", mainPanel.Object.Get(), {}, {100, 20})
                     ->Object()
                     .AddComponent<engine::Label>("status placeholder");
        manager = screen.Object->AddComponent<InstructionsManager>();
        manager->_numberOfInstructions = slides;
        manager->_timeToWait = timeToWait;
        for (int i = 0; i < pictures; ++i) {
            manager->_instructionImages.push_back(testing::TestPicture(10 + i));
            manager->_instructionText.push_back("slide " + std::to_string(i));
        }
        manager->_mainPanel = mainPanel.Object;
        manager->_imagePanel = imagePanel.Object;
        manager->_imageHolder = image;
        manager->_textHolder = caption;
        manager->_arStatusText = status;
        skip = testing::CreateButton(world, "Skip", mainPanel.Object.Get());
        skip->BindClickAction([this] { manager->FadeOutInstructions(); }, manager.Get());
        // The main panel starts hidden in the scene; the onboarding shows it.
        mainPanel.Object->SetActive(false);
    }

    double Now() { return device->GetClock().Time(); }
    // Steps whole frames and stops at the first one at or after the target. A target 0.3 s ahead
    // is 19.2 frames away, so it lands on frame 20, at 0.3125 s.
    void StepUntil(double seconds) {
        while (Now() < seconds - INSTRUCTIONS_EPSILON) {
            device->StepFrame(INSTRUCTIONS_FRAME);
        }
    }
    bool IsShown() { return screen.Object->ActiveInHierarchy() && mainPanel.Object->ActiveSelf(); }
    // Not the opposite of IsShown: if only one of the two objects is off, both return false, so a
    // half-finished hide fails either check.
    bool IsHidden() { return !screen.Object->ActiveSelf() && !mainPanel.Object->ActiveSelf(); }

    testing::TestDevice device{"onboarding"};
    testing::TestPanel screen, mainPanel, imagePanel;
    Handle<engine::ImageElement> image;
    Handle<engine::Label> caption, status;
    Handle<engine::Button> skip;
    Handle<InstructionsManager> manager;
};

TEST(InstructionsManager, TheStatusLineTellsWhetherTheDeviceShowsAR) {
    struct Case {
        ARState state;
        const char* line;
    };
    // Apart from supported and pc, each state here, even a bare number cast to the enum, must fall
    // back to the NOT SUPPORTED line.
    const Case cases[] = {
        {ARState::supported, "AR STATUS: SUPPORTED"},
        {ARState::unsupported, "AR STATUS: NOT SUPPORTED"},
        {ARState::pc, "AR STATUS: PC MODE"},
        {ARState::checking, "AR STATUS: NOT SUPPORTED"},
        {ARState::install, "AR STATUS: NOT SUPPORTED"},
        {static_cast<ARState>(9), "AR STATUS: NOT SUPPORTED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(ARStateName(c.state)));
        Onboarding onboarding(1, 2.0f, c.state);
        onboarding.device->StepFrame(INSTRUCTIONS_FRAME);
        EXPECT_EQ(onboarding.status->Text, c.line);
        EXPECT_TRUE(onboarding.IsShown());
    }
}

// Whatever places the room reads the onboarding object's active flag: it must
// stay up through the whole show, the transparent tail included, then stay
// down for the rest of the visit.
TEST(InstructionsManager, WithNoSlidesOnlyTheStatusShowsAndTheScreenGoesAfterOneSecond) {
    Onboarding onboarding(0, 2.0f, ARState::pc);
    onboarding.device->StepFrame(INSTRUCTIONS_FRAME);
    const double start = onboarding.Now();
    EXPECT_EQ(onboarding.status->Text, "AR STATUS: PC MODE");
    EXPECT_EQ(onboarding.imagePanel.Group->Opacity, 0.0f);
    EXPECT_EQ(onboarding.caption->Text, "caption placeholder");

    // The fade is over by frame 20, but the objects may go inactive only at frame 64; the steps
    // below check frame 63 and then frame 64.
    onboarding.StepUntil(start + 0.3);
    EXPECT_EQ(onboarding.mainPanel.Group->Opacity, 0.0f);
    EXPECT_EQ(onboarding.screen.Group->Opacity, 0.0f);
    onboarding.StepUntil(start + 1.0 - INSTRUCTIONS_FRAME);
    EXPECT_TRUE(onboarding.IsShown()) << "still blocking placement at " << onboarding.Now();
    onboarding.device->StepFrame(INSTRUCTIONS_FRAME);
    EXPECT_TRUE(onboarding.IsHidden()) << "at " << onboarding.Now();
    EXPECT_EQ(onboarding.imagePanel.Group->Opacity, 0.0f) << "no slide was faded in";

    onboarding.manager->FadeOutInstructions();
    onboarding.device->StepSeconds(3.0, INSTRUCTIONS_FRAME);
    EXPECT_TRUE(onboarding.IsHidden());
}

// The fades run inside the waits: 0.3 s in at the start of the 1 s display,
// 0.3 s out at the start of the 0.6 s pause. Waits end on the first frame at
// or after their time, so each pause may run up to a frame long.
TEST(InstructionsManager, SlidesBeginTheDisplayTimePlusAPauseApartAndFadeWithin) {
    Onboarding onboarding(3, 1.0f);
    onboarding.device->StepFrame(INSTRUCTIONS_FRAME);
    const double start = onboarding.Now();
    std::vector<std::pair<double, std::string>> shown;
    while (onboarding.IsShown()) {
        const double t = onboarding.Now() - start;
        if (shown.empty() || onboarding.caption->Text != shown.back().second) {
            shown.emplace_back(t, onboarding.caption->Text);
        }
        const double slideTime = t - shown.back().first;
        // Past 1.6 s the formula no longer applies: a pause may last a fraction of a frame longer,
        // and the last caption stays up through the final second.
        if (slideTime < 1.6) {
            // Opacity rises over the first 0.3 s, holds at 1, then falls from 1.0 s on: 0.15 s and
            // 1.15 s both give 0.5. One frame changes it by 0.0156 / 0.3, about 0.052, so the
            // tolerance of 0.06 allows roughly one frame of lag.
            const double expected = slideTime < 1.0 ? std::min(slideTime / 0.3, 1.0)
                                                    : std::max(1.0 - (slideTime - 1.0) / 0.3, 0.0);
            EXPECT_NEAR(onboarding.imagePanel.Group->Opacity, expected, 0.06)
                << shown.back().second << " at " << slideTime << " s";
        }
        onboarding.device->StepFrame(INSTRUCTIONS_FRAME);
    }
    const double hiddenAt = onboarding.Now() - start;
    const std::vector<std::pair<double, std::string>> expected = {
        {0.0, "slide 0"}, {1.6, "slide 1"}, {3.2, "slide 2"}};
    ASSERT_EQ(shown.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // A 0.6 s pause is 38.4 frames and ends on the 39th, so lateness adds up: slide 1 comes at
        // frame 103 (1.609 s) and slide 2 at frame 206 (3.219 s). The tolerance therefore grows by
        // a frame per slide.
        EXPECT_NEAR(shown[i].first, expected[i].first,
                    INSTRUCTIONS_FRAME * static_cast<double>(i + 1))
            << expected[i].second;
        EXPECT_EQ(shown[i].second, expected[i].second);
    }
    EXPECT_NEAR(hiddenAt, 4.8 + 1.0, 4 * INSTRUCTIONS_FRAME) << "hidden 1 s after the last pause";
    EXPECT_TRUE(onboarding.IsHidden());
    EXPECT_EQ(onboarding.image->Picture.get(), onboarding.manager->_instructionImages[2].get());
}

TEST(InstructionsManager, SkippingHidesEverythingAfterSevenTenthsAndShowsNoFurtherSlide) {
    struct Case {
        const char* name;
        double skipAt;  // seconds after the show began; slide 1 is due at 1.6
    };
    // Each skip hits a different stage of slide 0. The last one lands on frame 100, three frames
    // before slide 1 is due, so that slide would appear during the 0.7 s of hiding if the skip did
    // not stop the show.
    const Case cases[] = {
        {"during the display", 0.5},
        {"during the fade-out", 1.05},
        {"just before the next slide", 1.55},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Onboarding onboarding(3, 1.0f);
        onboarding.device->StepFrame(INSTRUCTIONS_FRAME);
        const double start = onboarding.Now();
        onboarding.StepUntil(start + c.skipAt);
        ASSERT_TRUE(onboarding.skip->Click());
        const double skippedAt = onboarding.Now();
        EXPECT_EQ(onboarding.mainPanel.Group->Opacity, 1.0f);
        // 0.7 s is 44.8 frames: at frame 44 the objects must still be active, though already
        // transparent, and frame 45 must hide them.
        onboarding.StepUntil(skippedAt + 0.7 - INSTRUCTIONS_FRAME);
        EXPECT_TRUE(onboarding.IsShown());
        EXPECT_EQ(onboarding.screen.Group->Opacity, 0.0f);
        EXPECT_EQ(onboarding.caption->Text, "slide 0");
        onboarding.device->StepFrame(INSTRUCTIONS_FRAME);
        EXPECT_TRUE(onboarding.IsHidden()) << "at " << onboarding.Now() - skippedAt;
        // Long enough for the rest of an unskipped show to have run, so a slide left waiting would
        // reveal itself here.
        onboarding.device->StepSeconds(5.0, INSTRUCTIONS_FRAME);
        EXPECT_TRUE(onboarding.IsHidden());
        EXPECT_EQ(onboarding.caption->Text, "slide 0");
        EXPECT_EQ(onboarding.image->Picture.get(), onboarding.manager->_instructionImages[0].get());
    }
}

TEST(InstructionsManager, MoreSlidesThanPicturesShowsOnlyThePicturesThereAre) {
    Onboarding onboarding(4, 0.5f, ARState::supported, 2);
    engine::LogCapture log(onboarding.device->GetLog());
    std::vector<std::string> captions;
    onboarding.device->StepFrame(INSTRUCTIONS_FRAME);
    const double start = onboarding.Now();
    while (onboarding.IsShown()) {
        if (captions.empty() || captions.back() != onboarding.caption->Text) {
            captions.push_back(onboarding.caption->Text);
        }
        onboarding.device->StepFrame(INSTRUCTIONS_FRAME);
    }
    EXPECT_EQ(captions, (std::vector<std::string>{"slide 0", "slide 1"}));
    // Two slides of 0.5 s display plus 0.6 s pause and the closing second make 3.2 s; the two
    // slides without pictures add no time.
    EXPECT_NEAR(onboarding.Now() - start, 2 * 1.1 + 1.0, 3 * INSTRUCTIONS_FRAME);
    // Comparing the whole list also checks that the message is logged once and that nothing else
    // is logged.
    EXPECT_EQ(log.Texts(), std::vector<std::string>{
                               "InstructionsManager on \"Onboarding\" is set to 4 slides but has "
                               "2 pictures and 2 captions; it shows 2"});
}

}  // namespace
}  // namespace vellumbra
