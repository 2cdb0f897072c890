/*
 * Checks the label and state of a button that passes from checking a room's status to creating or
 * joining one. Two components on the same button both act at the start, so the scene is built once
 * with each order of adding them, and the outcome must be the same.
 */
#include "session/join_button_handler.hpp"

#include <gtest/gtest.h>

#include "support/test_device.hpp"
#include "ui/button_state_handler.hpp"
#include "ui/test_panels.hpp"

namespace vellumbra {
namespace {

// The label must be right whichever of the two components starts first.
TEST(JoinButtonHandler, StartsInteractiveAsCheckRoomStatusThenSwitchesModes) {
    for (bool handlerFirst : {true, false}) {
        testing::TestDevice device;
        engine::World& world = device->GetWorld();
        engine::Handle<engine::Button> button;
        engine::Handle<JoinButtonHandler> join;
        {
            engine::BuildScope build(world);
            button = testing::CreateButton(world, "CheckRoom", nullptr, engine::Vector2(0.0f),
                                           engine::Vector2(100.0f), "scene label");
            // Starts disabled, so the first check proves that the join handler enabled it.
            button->SetInteractable(false);
            if (handlerFirst) {
                button->Object().AddComponent<ButtonStateHandler>();
            }
            join = button->Object().AddComponent<JoinButtonHandler>();
            if (!handlerFirst) {
                button->Object().AddComponent<ButtonStateHandler>();
            }
        }
        // A reference to the live label, so each later check reads the current text.
        const engine::Label& label = *button->Object().GetComponentInChildren<engine::Label>();
        device->StepFrame();
        EXPECT_TRUE(button->IsInteractable()) << "handler first: " << handlerFirst;
        EXPECT_EQ(label.Text, "CHECK ROOM STATUS") << "handler first: " << handlerFirst;
        // The label changes within the call; no frame is stepped in between.
        join->SetCreateMode();
        EXPECT_EQ(label.Text, "CREATE ROOM");
        join->SetJoinMode();
        EXPECT_EQ(label.Text, "JOIN ROOM");
    }
}

}  // namespace
}  // namespace vellumbra
