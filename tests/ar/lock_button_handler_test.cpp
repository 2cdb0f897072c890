/*
 * Drives the lock button handler inside a complete view-mode room and checks that four things stay
 * in step: the menu button's label, the on-screen button, the environment's lock flag and the
 * highlight. The room starts locked with the label MOVE ROOM, and each accepted press of either
 * button flips the lock. Switching modes decides whether the menu button can be pressed, and
 * coming back into AR locks the room again. LockRoom steps one frame first, because the mode
 * manager starts in it.
 */
#include "ar/lock_button_handler.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ar/view_room.hpp"
#include "support/test_device.hpp"

namespace vellumbra {
namespace {

using ARState = ARCheckManager::ARState;
using testing::ViewRoom;

constexpr double LOCK_BUTTON_FRAME = 1.0 / 64.0;

struct LockRoom {
    explicit LockRoom(ARState status) : room(*device, record, status) {
        device->StepFrame(LOCK_BUTTON_FRAME);
    }

    std::string Label() { return room.lockLabel->Text; }
    bool OnScreenShown() { return room.onScreenLock->Object().ActiveSelf(); }

    // Order matters: the room is built from references to the other two, so the record and the
    // device must be constructed before it and outlive it.
    std::vector<std::string> record;
    testing::TestDevice device{"lock"};
    ViewRoom room;
};

TEST(LockButtonHandler, ThePressesAlternateTheLabelTheOnScreenButtonAndTheLock) {
    LockRoom lock(ARState::supported);
    EXPECT_EQ(lock.Label(), "MOVE ROOM");
    EXPECT_FALSE(lock.OnScreenShown());

    struct Expected {
        const char* label;
        bool onScreen, locked;
    };
    // Menu button, then the on-screen one, then the menu button twice: the
    // label always names what the next press does.
    const Expected presses[] = {
        {"PLACE ROOM", true, false},
        {"MOVE ROOM", false, true},
        {"PLACE ROOM", true, false},
        {"MOVE ROOM", false, true},
    };
    for (std::size_t i = 0; i < std::size(presses); ++i) {
        SCOPED_TRACE(i);
        // The second press goes through the on-screen button, which the first press has just
        // revealed; both buttons must act on the same lock state.
        engine::Handle<engine::Button> button =
            i == 1 ? lock.room.onScreenLock : lock.room.lockButton;
        ASSERT_TRUE(button->Click());
        EXPECT_EQ(lock.Label(), presses[i].label);
        EXPECT_EQ(lock.OnScreenShown(), presses[i].onScreen);
        EXPECT_EQ(lock.room.environment->_isRefObjectLocked, presses[i].locked);
        EXPECT_EQ(lock.room.highlight->ActiveSelf(), !presses[i].locked);
    }
}

TEST(LockButtonHandler, TheMenuButtonIsPressableOnlyInARMode) {
    const std::pair<ARState, bool> cases[] = {
        {ARState::supported, true}, {ARState::unsupported, false}, {ARState::pc, false}};
    for (const auto& [status, pressable] : cases) {
        SCOPED_TRACE(ARStateName(status));
        LockRoom lock(status);
        EXPECT_EQ(lock.room.lockButton->Click(), pressable);
        EXPECT_EQ(lock.Label(), pressable ? "PLACE ROOM" : "MOVE ROOM");
    }
    LockRoom lock(ARState::supported);
    // No frame is stepped between a switch and the click, so the mode change must reach the button
    // within SwitchMode itself.
    lock.room.manager->SwitchMode();
    EXPECT_FALSE(lock.room.lockButton->Click()) << "switched to screen mode";
    lock.room.manager->SwitchMode();
    EXPECT_TRUE(lock.room.lockButton->Click()) << "back in AR mode";
}

// Unlocked in AR mode, then round the modes: the label names the next press
// of the menu's button, and the on-screen button shows in AR mode only, while
// the room is unlocked.
TEST(LockButtonHandler, AfterAModeChangeTheLabelNamesTheNextPressAndOnScreenShowsOnlyInAR) {
    struct Case {
        const char* Name;
        int Switches;
        bool Locked;
        const char* Label;
    };
    // The room is unlocked before the switches. One switch keeps it so, the return to AR locks it,
    // and a third switch leaves that lock in place.
    const Case cases[] = {
        {"AR to screen", 1, false, "PLACE ROOM"},
        {"AR to screen to AR", 2, true, "MOVE ROOM"},
        {"AR to screen to AR to screen", 3, true, "MOVE ROOM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        LockRoom lock(ARState::supported);
        ASSERT_TRUE(lock.room.lockButton->Click());
        for (int i = 0; i < c.Switches; ++i) {
            lock.room.manager->SwitchMode();
        }
        EXPECT_EQ(lock.room.environment->_isRefObjectLocked, c.Locked);
        EXPECT_EQ(lock.room.highlight->ActiveSelf(), !c.Locked);
        EXPECT_EQ(lock.Label(), c.Label);
        EXPECT_FALSE(lock.OnScreenShown());
        // An even number of switches ends in AR mode, where the button works again and must unlock
        // the room.
        if (c.Switches % 2 == 0) {
            ASSERT_TRUE(lock.room.lockButton->Click()) << "back in AR mode";
            EXPECT_EQ(lock.Label(), "PLACE ROOM");
            EXPECT_TRUE(lock.OnScreenShown());
            EXPECT_FALSE(lock.room.environment->_isRefObjectLocked);
        }
    }
}

TEST(LockButtonHandler, WhenDestroyedItTakesItsClickActionsOffBothButtons) {
    LockRoom lock(ARState::supported);
    ASSERT_EQ(lock.room.lockButton->RunTimeClickActionCount(), 1u);
    ASSERT_EQ(lock.room.onScreenLock->RunTimeClickActionCount(), 1u);
    // The handler sits on its own object, so both buttons outlive it; an action left on them would
    // call into a destroyed component.
    lock.room.lock->Object().Destroy();
    lock.device->StepFrame(LOCK_BUTTON_FRAME);
    EXPECT_EQ(lock.room.lockButton->RunTimeClickActionCount(), 0u);
    EXPECT_EQ(lock.room.onScreenLock->RunTimeClickActionCount(), 0u);
}

}  // namespace
}  // namespace vellumbra
