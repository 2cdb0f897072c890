/*
 * Drives a sliding menu by button clicks and simulated time, and checks its flag, position,
 * opacity and button picture. The fixture puts the panel with three entries and the menu button on
 * one canvas, and the manager on an object of its own. A click starts a change at once, while the
 * slide and fade need Settle before their end values can be compared.
 */
#include "session/main_menu_manager.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "support/test_device.hpp"
#include "ui/test_panels.hpp"

namespace vellumbra {
namespace {

using engine::Handle;
using engine::Vector2;

// A power of two is exact in binary, so frame times add up without rounding: 0.25 s is exactly 16
// frames.
constexpr double MENU_FRAME = 1.0 / 64.0;

class MainMenuManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::World& world = device->GetWorld();
        // The scope stays open until SetUp returns, so the manager's fields can be filled in after
        // AddComponent.
        engine::BuildScope build(world);
        // A parent moved off the screen's corner: targets are screen positions.
        engine::SceneObject* canvas =
            engine::CreateUiObject(world, "Canvas", nullptr, Vector2(10.0f, 0.0f), Vector2(1000.0f))
                ->Object()
                .Self()
                .Get();
        // The canvas sits at x = 10, so the local -410 is -400 on the screen, the closed position
        // the tests expect. The open position of 50 is likewise a screen value, not a local one.
        panel = testing::CreatePanel(world, "MenuPanel", canvas, 1.0f, true,
                                     Vector2(-410.0f, 100.0f), Vector2(300.0f, 600.0f));
        // The manager is given the panel's fader but not this list, so it has to find the entries
        // itself.
        for (int i = 0; i < 3; ++i) {
            entries.push_back(testing::CreateButton(world, "Entry" + std::to_string(i),
                                                    panel.Object.Get(), Vector2(0.0f, 100.0f * i)));
        }
        // A child without a button is no entry.
        engine::CreateUiObject(world, "Title", panel.Object.Get(), Vector2(0.0f), Vector2(10.0f));

        menuButton = testing::CreateButton(world, "MenuButton", canvas);
        toggle = menuButton->Object().AddComponent<ButtonToggleHandler>();
        // The number comes back as the picture's width, which ButtonPicture reads: 1 while closed,
        // 2 while open.
        toggle->_sprite1 = testing::TestPicture(1);
        toggle->_sprite2 = testing::TestPicture(2);
        manager = world.CreateObject("Menu")->AddComponent<MainMenuManager>();
        manager->_mainMenuButton = menuButton;
        manager->_mainMenuPanel = panel.Fader;
        manager->_menuButton = toggle;
    }

    // Long enough for the slide and the fade to finish; after 0.25 s the panel is still on its
    // way.
    void Settle() { device->StepSeconds(0.6, MENU_FRAME); }
    float PanelX() const {
        return panel.Object->GetComponent<engine::RectElement>()->WorldRect().Min.x;
    }
    int ButtonPicture() const {
        return menuButton->Object().GetComponent<engine::ImageElement>()->Picture->Width;
    }

    testing::TestDevice device;
    testing::TestPanel panel;
    std::vector<Handle<engine::Button>> entries;
    Handle<engine::Button> menuButton;
    Handle<ButtonToggleHandler> toggle;
    Handle<MainMenuManager> manager;
};

TEST_F(MainMenuManagerTest, StartsClosedAndTheMenuButtonOpensAndClosesIt) {
    Settle();
    EXPECT_FALSE(manager->isMenuActive);
    EXPECT_EQ(panel.Group->Opacity, 0.0f);
    EXPECT_FALSE(panel.Group->Interactable);

    ASSERT_TRUE(menuButton->Click());
    EXPECT_TRUE(manager->isMenuActive);
    EXPECT_EQ(ButtonPicture(), 2);
    device->StepSeconds(0.25, MENU_FRAME);
    // Strictly between the two ends, which shows that the panel slides and does not jump.
    EXPECT_GT(PanelX(), -400.0f);
    EXPECT_LT(PanelX(), 50.0f);
    Settle();
    EXPECT_FLOAT_EQ(PanelX(), 50.0f);
    EXPECT_EQ(panel.Group->Opacity, 1.0f);
    EXPECT_TRUE(panel.Group->Interactable);

    ASSERT_TRUE(menuButton->Click());
    Settle();
    EXPECT_FALSE(manager->isMenuActive);
    EXPECT_FLOAT_EQ(PanelX(), -400.0f);
    EXPECT_EQ(panel.Group->Opacity, 0.0f);
    EXPECT_EQ(ButtonPicture(), 1);
}

TEST_F(MainMenuManagerTest, ChoosingAnyEntryClosesTheMenuAndReturnsTheButtonPicture) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        Settle();
        ASSERT_TRUE(menuButton->Click());
        Settle();
        ASSERT_TRUE(manager->isMenuActive);
        ASSERT_EQ(ButtonPicture(), 2);

        ASSERT_TRUE(entries[i]->Click()) << "entry " << i;
        Settle();
        EXPECT_FALSE(manager->isMenuActive) << "entry " << i;
        EXPECT_EQ(ButtonPicture(), 1) << "entry " << i;
        EXPECT_EQ(toggle->CurrentState(), 0) << "entry " << i;
        EXPECT_FLOAT_EQ(PanelX(), -400.0f) << "entry " << i;
        EXPECT_EQ(panel.Group->Opacity, 0.0f) << "entry " << i;
    }
    // Read after three rounds of opening and closing: an action added on each opening would have
    // raised these counts.
    EXPECT_EQ(entries[0]->RunTimeClickActionCount(), 1u);
    EXPECT_EQ(menuButton->RunTimeClickActionCount(), 2u) << "the flip and the toggle";
}

}  // namespace
}  // namespace vellumbra
