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

constexpr double FRAME = 1.0 / 64.0;

struct LockRoom {
    explicit LockRoom(ARState status) : room(*device, record, status) { device->StepFrame(FRAME); }

    std::string Label() { return room.lockLabel->Text; }
    bool OnScreenShown() { return room.onScreenLock->Object().ActiveSelf(); }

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
    lock.room.manager->SwitchMode();
    EXPECT_FALSE(lock.room.lockButton->Click()) << "switched to screen mode";
    lock.room.manager->SwitchMode();
    EXPECT_TRUE(lock.room.lockButton->Click()) << "back in AR mode";
}

TEST(LockButtonHandler, AModeChangeRelocksTheRoomButLeavesTheButtonsAsTheyWere) {
    LockRoom lock(ARState::supported);
    ASSERT_TRUE(lock.room.lockButton->Click());
    lock.room.manager->SwitchMode();
    lock.room.manager->SwitchMode();
    EXPECT_TRUE(lock.room.environment->_isRefObjectLocked);
    EXPECT_FALSE(lock.room.highlight->ActiveSelf());
    EXPECT_EQ(lock.Label(), "PLACE ROOM");
    EXPECT_TRUE(lock.OnScreenShown());
}

TEST(LockButtonHandler, WhenDestroyedItTakesItsClickActionsOffBothButtons) {
    LockRoom lock(ARState::supported);
    ASSERT_EQ(lock.room.lockButton->RunTimeClickActionCount(), 1u);
    ASSERT_EQ(lock.room.onScreenLock->RunTimeClickActionCount(), 1u);
    lock.room.lock->Object().Destroy();
    lock.device->StepFrame(FRAME);
    EXPECT_EQ(lock.room.lockButton->RunTimeClickActionCount(), 0u);
    EXPECT_EQ(lock.room.onScreenLock->RunTimeClickActionCount(), 0u);
}

}  // namespace
}  // namespace vellumbra
