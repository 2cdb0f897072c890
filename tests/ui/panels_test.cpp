/*
 * Exercises the UI panel components on a simulated device, stepping frames and then reading tints,
 * opacity, pictures, texture offsets and hit results. The help panel tests share a fixture that
 * builds an overlay with matching pages and tabs, wires them to a manager and leaves the first
 * frame to each test. The remaining tests build their own device and attach the component to a
 * freshly made element. Components act on the step of a frame or on a click, so settings are
 * written first, then a frame is stepped, then the result is read.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_device.hpp"
#include "ui/animate_background.hpp"
#include "ui/button_state_handler.hpp"
#include "ui/button_toggle_handler.hpp"
#include "ui/help_panel_manager.hpp"
#include "ui/ignore_ui_raycast_when_inactive.hpp"
#include "ui/test_panels.hpp"

namespace vellumbra {
namespace {

using engine::Handle;
using engine::SceneObject;
using engine::Vector2;
using engine::Vector4;
using ::testing::ElementsAre;

// A power of two, so summed frame times stay exact in a double and do not drift.
constexpr double PANELS_FRAME = 1.0 / 64.0;

class HelpPanelTest : public ::testing::Test {
protected:
    static constexpr int PAGES = 3;

    // The build scope lasts until SetUp returns, so the manager's fields are all filled in before
    // it closes. No frame is stepped here, which lets a test see what the manager does on its
    // first one.
    void SetUp() override {
        engine::BuildScope build(world);
        overlay = testing::CreatePanel(world, "Help", nullptr, 1.0f, true);
        // Starts inactive because the manager is expected to activate the overlay itself and hide
        // it by opacity.
        overlay.Object->SetActive(false);
        menuButton = testing::CreateButton(world, "HelpMenu", nullptr, Vector2(500.0f));
        closeButton = testing::CreateButton(world, "Close", overlay.Object.Get());
        pages = engine::CreateUiObject(world, "Pages", overlay.Object.Get(), Vector2(0.0f),
                                       Vector2(400.0f))
                    ->Object()
                    .Self();
        tabs = engine::CreateUiObject(world, "Tabs", overlay.Object.Get(), Vector2(0.0f),
                                      Vector2(400.0f))
                   ->Object()
                   .Self();
        // Page i and tab i are added in the same pass, so a child index means the same entry in
        // both lists.
        for (int i = 0; i < PAGES; ++i) {
            engine::CreateUiObject(world, "Page" + std::to_string(i), pages.Get(), Vector2(0.0f),
                                   Vector2(400.0f));
            testing::CreateButton(world, "Tab" + std::to_string(i), tabs.Get(),
                                  Vector2(100.0f * i, 300.0f));
        }
        Handle<SceneObject> managerObject = world.CreateObject("HelpManager");
        manager = managerObject->AddComponent<HelpPanelManager>();
        manager->_helpPanel = overlay.Fader;
        manager->_helpMenuButton = menuButton;
        manager->_closeButton = closeButton;
        manager->_helpPanels = pages;
        manager->_helpButtons = tabs;
    }

    // Reads each page's own flag, so the answer does not depend on whether the overlay above them
    // is active.
    std::vector<bool> ActivePages() const {
        std::vector<bool> active;
        for (std::size_t i = 0; i < pages->ChildCount(); ++i) {
            active.push_back(pages->Child(i)->ActiveSelf());
        }
        return active;
    }
    Vector4 TabTint(std::size_t i) const {
        return tabs->Child(i)->GetComponent<engine::ImageElement>()->Color;
    }

    // Must stay ahead of world, whose initialiser uses it: members are initialised in declaration
    // order. The handles below stay empty until SetUp fills them.
    testing::TestDevice device{"help"};
    engine::World& world = device->GetWorld();
    testing::TestPanel overlay;
    Handle<engine::Button> menuButton;
    Handle<engine::Button> closeButton;
    Handle<SceneObject> pages;
    Handle<SceneObject> tabs;
    Handle<HelpPanelManager> manager;
};

TEST_F(HelpPanelTest, WithPage1ActiveTab1IsWhiteAndTheOthersGrey) {
    device->StepFrame(PANELS_FRAME);
    // Pages are switched directly, without touching a tab, so the tints can only follow from which
    // page is active.
    pages->Child(0)->SetActive(false);
    pages->Child(1)->SetActive(true);
    device->StepFrame(PANELS_FRAME);
    EXPECT_EQ(TabTint(0), HelpPanelManager::INACTIVE_TAB_COLOR);
    EXPECT_EQ(TabTint(1), HelpPanelManager::ACTIVE_TAB_COLOR);
    EXPECT_EQ(TabTint(2), HelpPanelManager::INACTIVE_TAB_COLOR);
    // Pins the two constants, since the checks above would also hold if both had been changed to
    // other colours.
    EXPECT_EQ(HelpPanelManager::INACTIVE_TAB_COLOR, Vector4(0.5f, 0.5f, 0.5f, 1.0f));
    EXPECT_EQ(HelpPanelManager::ACTIVE_TAB_COLOR, Vector4(1.0f));
}

TEST_F(HelpPanelTest, BeginsHiddenOnPage0AndOpensAndClosesThroughItsButtons) {
    device->StepFrame(PANELS_FRAME);
    EXPECT_TRUE(overlay.Object->ActiveSelf());
    EXPECT_THAT(ActivePages(), ElementsAre(true, false, false));
    EXPECT_EQ(TabTint(0), HelpPanelManager::ACTIVE_TAB_COLOR);
    device->StepSeconds(0.3, PANELS_FRAME);
    EXPECT_EQ(overlay.Group->Opacity, 0.0f);
    EXPECT_FALSE(overlay.Group->BlocksInput);
    EXPECT_FALSE(closeButton->Click()) << "the hidden overlay's buttons take no clicks";

    EXPECT_TRUE(menuButton->Click());
    // Input is blocked from the click on, with no frame stepped in between.
    EXPECT_TRUE(overlay.Group->BlocksInput);
    device->StepSeconds(0.3, PANELS_FRAME);
    EXPECT_EQ(overlay.Group->Opacity, 1.0f);

    EXPECT_TRUE(closeButton->Click());
    device->StepSeconds(0.3, PANELS_FRAME);
    EXPECT_EQ(overlay.Group->Opacity, 0.0f);
    EXPECT_FALSE(overlay.Group->Interactable);
    EXPECT_TRUE(overlay.Object->ActiveSelf());
}

TEST(ButtonStateHandler, TheLabelIsBlackWhileInteractableAndTheDisabledColourOtherwise) {
    testing::TestDevice device("state");
    Handle<engine::Button> button = testing::CreateButton(device->GetWorld(), "Start", nullptr,
                                                          Vector2(0.0f), Vector2(100.0f), "START");
    button->DisabledColor = Vector4(0.2f, 0.3f, 0.4f, 0.6f);
    Handle<ButtonStateHandler> handler = button->Object().AddComponent<ButtonStateHandler>();
    device->StepFrame();
    ASSERT_EQ(handler->Ref(), button);
    ASSERT_TRUE(handler->Text());
    EXPECT_EQ(handler->Text()->Text, "START");

    // Going round twice checks the return from disabled to black as well as the first change.
    for (bool interactable : {true, false, true, false}) {
        button->SetInteractable(interactable);
        device->StepFrame();
        EXPECT_EQ(handler->Text()->Color,
                  interactable ? Vector4(0.0f, 0.0f, 0.0f, 1.0f) : button->DisabledColor)
            << "interactable " << interactable;
    }
}

TEST(ButtonToggleHandler, ShowsTheSpriteOfItsStateAfterEachPress) {
    struct Case {
        const char* Name;
        int ImageChildIndex;
        bool EnabledAtStart;
        int Presses;
        bool ShowsSprite2;
    };
    // The state flips with each accepted press: three presses go 0, 1, 0, 1 and end on sprite 2,
    // two end back on 0. A disabled button refuses its presses and stays on sprite 1. An index of
    // -1 selects the button's own image, while 1 selects its second child.
    const Case cases[] = {
        {"own picture, three presses", -1, true, 3, true},
        {"own picture, two presses", -1, true, 2, false},
        {"second child's picture, three presses", 1, true, 3, true},
        {"disabled at start, three presses", -1, false, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        testing::TestDevice device("toggle");
        engine::World& world = device->GetWorld();
        Handle<engine::Button> button = testing::CreateButton(world, "Mute", nullptr);
        Handle<engine::ImageElement> ownImage =
            button->Object().GetComponent<engine::ImageElement>();
        std::vector<Handle<engine::ImageElement>> childImages;
        for (int i = 0; i < 2; ++i) {
            childImages.push_back(engine::CreateUiObject(world, "Icon" + std::to_string(i),
                                                         &button->Object(), Vector2(0.0f),
                                                         Vector2(10.0f))
                                      ->Object()
                                      .AddComponent<engine::ImageElement>());
        }
        Handle<ButtonToggleHandler> toggle = button->Object().AddComponent<ButtonToggleHandler>();
        toggle->_imageChildIndex = c.ImageChildIndex;
        toggle->_isEnabledAtStart = c.EnabledAtStart;
        toggle->_sprite1 = testing::TestPicture(1);
        toggle->_sprite2 = testing::TestPicture(2);
        // The settings above go in before this first frame, after which the starting picture and
        // the button's enabled state must be in place.
        device->StepFrame();

        Handle<engine::ImageElement> shown = c.ImageChildIndex < 0 ? ownImage : childImages[1];
        EXPECT_EQ(shown->Picture, toggle->_sprite1);
        EXPECT_EQ(button->IsInteractable(), c.EnabledAtStart);
        for (int press = 0; press < c.Presses; ++press) {
            EXPECT_EQ(button->Click(), c.EnabledAtStart);
        }
        EXPECT_EQ(shown->Picture, c.ShowsSprite2 ? toggle->_sprite2 : toggle->_sprite1);
        EXPECT_EQ(toggle->CurrentState(), c.ShowsSprite2 ? 1 : 0);
        EXPECT_EQ(childImages[0]->Picture, nullptr) << "only the chosen picture changes";
        if (c.ImageChildIndex >= 0) {
            EXPECT_EQ(ownImage->Picture, nullptr);
        }
    }
}

TEST(AnimateBackground, TheTextureOffsetIsGameTimeTimesTheScrollSpeed) {
    testing::TestDevice device("background");
    Handle<engine::RectElement> element = engine::CreateUiObject(
        device->GetWorld(), "Background", nullptr, Vector2(0.0f), Vector2(100.0f));
    Handle<engine::ImageElement> image = element->Object().AddComponent<engine::ImageElement>();
    // A second passes before the component exists. Its offset must still follow the clock and not
    // its own age: at 1.015625 s the expected offset is 0.25390625, not 0.00390625.
    device->StepSeconds(1.0, PANELS_FRAME);
    Handle<AnimateBackground> background = element->Object().AddComponent<AnimateBackground>();
    background->scrollSpeed = 0.25f;

    // Changing the scale alters how fast game time grows, while the offset stays a product of the
    // total, so it may not jump at a change.
    for (double scale : {1.0, 0.5, 1.0}) {
        device->GetClock().SetTimeScale(scale);
        for (int frame = 0; frame < 20; ++frame) {
            device->StepFrame(PANELS_FRAME);
            const float expected = static_cast<float>(device->GetClock().Time() * 0.25);
            ASSERT_FLOAT_EQ(image->TextureOffset.x, expected) << "at " << device->GetClock().Time();
            ASSERT_EQ(image->TextureOffset.y, 0.0f);
            ASSERT_EQ(background->Offset(), image->TextureOffset);
        }
    }
}

TEST(IgnoreUiRaycastWhenInactive, AHitCountsOnlyWhileTheElementIsActiveInTheHierarchy) {
    testing::TestDevice device("raycast");
    engine::World& world = device->GetWorld();
    Handle<engine::Button> below = testing::CreateButton(world, "Below", nullptr);
    Handle<engine::RectElement> group =
        engine::CreateUiObject(world, "Group", nullptr, Vector2(0.0f), Vector2(100.0f));
    Handle<engine::RectElement> element =
        engine::CreateUiObject(world, "Filtered", &group->Object(), Vector2(0.0f), Vector2(100.0f));
    element->Object().AddComponent<engine::ImageElement>();
    Handle<IgnoreUiRaycastWhenInactive> filter =
        element->Object().AddComponent<IgnoreUiRaycastWhenInactive>();
    Handle<engine::RectElement> belowElement = below->Object().GetComponent<engine::RectElement>();
    const Vector2 point(50.0f);

    // The element created later comes first. The group has no image and does not appear among the
    // hits.
    EXPECT_THAT(engine::UiHitTest(*device, point), ElementsAre(element, belowElement));
    EXPECT_TRUE(element->AcceptsHit(point));

    // Only the parent is switched off; the element's own flag stays set, so the filter has to look
    // at the whole hierarchy.
    group->Object().SetActive(false);
    EXPECT_THAT(engine::UiHitTest(*device, point), ElementsAre(belowElement));
    EXPECT_FALSE(element->AcceptsHit(point));
    EXPECT_FALSE(filter->CountsHit(point));

    // The group is still inactive here, so the hit is accepted purely because the filter is off.
    filter->SetEnabled(false);
    EXPECT_TRUE(element->AcceptsHit(point)) << "a disabled filter has no say";
    filter->SetEnabled(true);

    filter->Remove();
    // The check on the hit filter comes after a frame, once the removal has been carried out.
    device->StepFrame();
    EXPECT_FALSE(element->HitFilter()) << "the filter goes with its component";
    group->Object().SetActive(true);
    EXPECT_THAT(engine::UiHitTest(*device, point), ElementsAre(element, belowElement));
}

}  // namespace
}  // namespace vellumbra
