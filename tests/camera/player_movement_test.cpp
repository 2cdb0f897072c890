#include "camera/player_movement.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "camera_test_support.hpp"
#include "support/test_device.hpp"
#include "support/view_mode.hpp"

namespace vellumbra {
namespace {

using engine::Key;
using engine::Vector3;
namespace math = engine::math;

constexpr double MOVEMENT_FRAME = 0.1;
constexpr float SPEED = 2.0f;
const Vector3 BOUNDS{5.0f, 4.0f, 6.0f};

// A rig with the movement on it, turned a quarter turn so that its forward is
// the world's +X and its right the world's -Z.
struct MovingRig {
    explicit MovingRig(int viewMode) : mode(*device, viewMode) {
        rig.rig->SetRotation(math::AngleAxis(90.0f, math::UP));
        movement = rig.rig->AddComponent<PlayerMovement>();
        movement->_bounds = BOUNDS;
        movement->_movementSpeed = SPEED;
        device->StepFrame(MOVEMENT_FRAME);
        rig.rig->SetPosition(START);
    }

    engine::Input& Input() { return device->Service<engine::Input>(); }
    void Hold(std::initializer_list<Key> keys) {
        for (Key key : keys) {
            Input().PressKey(key);
        }
    }
    Vector3 Position() { return rig.rig->Position(); }

    static constexpr Vector3 START{0.0f, 2.0f, 0.0f};
    testing::TestDevice device{"movement"};
    testing::ViewMode mode;
    testing::CameraRig rig{device->GetWorld()};
    engine::Handle<PlayerMovement> movement;
};

struct KeyCase {
    const char* Name;
    std::vector<Key> Keys;
    Vector3 Direction;  // in the world, for the turned rig
};

TEST(PlayerMovement, PCModeKeysMoveAlongTheRigsOwnAxes) {
    const KeyCase cases[] = {
        {"forward", {Key::W}, {1, 0, 0}},
        {"arrow back", {Key::DownArrow}, {-1, 0, 0}},
        {"right", {Key::D}, {0, 0, -1}},
        {"up", {Key::T}, {0, 1, 0}},
        {"down", {Key::B}, {0, -1, 0}},
        {"T wins over B", {Key::T, Key::B}, {0, 1, 0}},
        {"forward and left", {Key::W, Key::A}, {1, 0, 1}},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.Name);
        MovingRig rig(ARModeManager::PC_MODE);
        for (Key key : c.Keys) {
            rig.Input().PressKey(key);
        }
        rig.device->StepFrame(MOVEMENT_FRAME);
        const Vector3 expected =
            MovingRig::START + c.Direction * SPEED * static_cast<float>(MOVEMENT_FRAME);
        EXPECT_TRUE(math::ApproximatelyEqual(rig.Position(), expected, 1e-5f));
    }
}

TEST(PlayerMovement, NeitherMovesNorClampsOutsideScreenAndPCModes) {
    // AR mode, and the raw check results a mode manager holds before it starts.
    for (int mode : {ARModeManager::AR_MODE, 3, 4}) {
        SCOPED_TRACE(mode);
        MovingRig rig(mode);
        const Vector3 outside{-20.0f, -3.0f, 40.0f};
        rig.rig.rig->SetPosition(outside);
        rig.Hold({Key::W, Key::T});
        rig.movement->MoveUp();
        rig.device->StepFrames(3, MOVEMENT_FRAME);
        EXPECT_TRUE(math::ApproximatelyEqual(rig.Position(), outside));
    }
}

TEST(PlayerMovement, StaysInsideTheBoxAndAboveTheMinimumHeight) {
    struct Case {
        Vector3 Position;
        Vector3 Kept;
    };
    const Case cases[] = {
        {{1.0f, 2.0f, -3.0f}, {1.0f, 2.0f, -3.0f}},
        {{-7.0f, 2.0f, 0.0f}, {-5.0f, 2.0f, 0.0f}},
        {{9.0f, 2.0f, -6.5f}, {5.0f, 2.0f, -6.0f}},
        {{0.0f, 4.5f, 8.0f}, {0.0f, 4.0f, 6.0f}},
        {{0.0f, 0.2f, 0.0f}, {0.0f, 0.5f, 0.0f}},
        {{0.0f, 0.5f, 0.0f}, {0.0f, 0.5f, 0.0f}},
        // Below the box as well: the minimum height wins over the box's floor.
        {{0.0f, -9.0f, 0.0f}, {0.0f, 0.5f, 0.0f}},
    };
    MovingRig rig(ARModeManager::PC_MODE);
    for (const Case& c : cases) {
        rig.rig.rig->SetPosition(c.Position);
        rig.movement->StayWithinBounds();
        EXPECT_TRUE(math::ApproximatelyEqual(rig.Position(), c.Kept))
            << c.Position.x << ", " << c.Position.y << ", " << c.Position.z;
    }

    // A move that ends too low or beyond the box is put back in the same frame.
    rig.rig.rig->SetRotation(math::Identity());
    rig.rig.rig->SetPosition({-4.9f, 0.6f, 0.0f});
    rig.Hold({Key::A, Key::B});
    rig.device->StepFrame(MOVEMENT_FRAME);
    EXPECT_TRUE(math::ApproximatelyEqual(rig.Position(), {-5.0f, 0.5f, 0.0f}));
}

TEST(PlayerMovement, ScreenModeFollowsTheJoystickAndTheUpButtonUntilReleased) {
    MovingRig rig(ARModeManager::SCREEN_MODE);
    engine::Handle<engine::RectElement> pad = engine::CreateUiObject(
        rig.device->GetWorld(), "Joystick", nullptr, {0.0f, 0.0f}, {200.0f, 200.0f});
    rig.movement->_playerJoystick = pad->Object().AddComponent<Joystick>();
    // Keys are not read in screen mode.
    rig.Hold({Key::S});

    // Half way to the pad's right edge, and the up button held.
    rig.Input().MovePointer({150.0f, 100.0f});
    rig.Input().PressPointer();
    rig.movement->MoveUp();
    rig.device->StepFrame(MOVEMENT_FRAME);
    const float step = SPEED * static_cast<float>(MOVEMENT_FRAME);
    Vector3 expected =
        MovingRig::START + Vector3(0.0f, 0.0f, -0.5f) * step + Vector3(0, 1, 0) * step;
    EXPECT_TRUE(math::ApproximatelyEqual(rig.Position(), expected, 1e-5f));

    // Still held: the rig keeps rising.
    rig.device->StepFrame(MOVEMENT_FRAME);
    expected += Vector3(0.0f, 0.0f, -0.5f) * step + Vector3(0, 1, 0) * step;
    EXPECT_TRUE(math::ApproximatelyEqual(rig.Position(), expected, 1e-5f));

    rig.Input().ReleasePointer();
    rig.movement->StopMove();
    rig.device->StepFrames(3, MOVEMENT_FRAME);
    EXPECT_TRUE(math::ApproximatelyEqual(rig.Position(), expected, 1e-5f));
}

}  // namespace
}  // namespace vellumbra
