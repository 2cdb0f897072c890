/*
 * Drives a Joystick component with simulated pointer and touch input and checks the direction it
 * reports. Pad builds a fresh device with one joystick of known geometry. Input is queued on the
 * device's Input service and takes effect when a frame is stepped, so tests step between a press
 * and the move that follows it.
 */
#include "vellumbra/media/joystick.hpp"

#include <gtest/gtest.h>

#include "support/test_device.hpp"
#include "vellumbra/engine/input/input.hpp"
#include "vellumbra/engine/scene_object.hpp"
#include "vellumbra/engine/ui/rect_element.hpp"
#include "vellumbra/engine/world.hpp"

namespace vellumbra::media {
namespace {

using engine::Vector2;

// A 200 x 100 pad whose centre is at (300, 150).
struct Pad {
    Pad() {
        // The first pair is the corner position and the second the size, so the centre is at 200 +
        // 200 / 2 = 300 and 100 + 100 / 2 = 150.
        engine::Handle<engine::RectElement> rect = engine::CreateUiObject(
            device->GetWorld(), "Joystick", nullptr, {200.0f, 100.0f}, {200.0f, 100.0f});
        joystick = rect->Object().AddComponent<Joystick>();
    }
    engine::Input& Input() { return device->Service<engine::Input>(); }
    bool Near(Vector2 value, Vector2 expected) const {
        return std::abs(value.x - expected.x) < 1e-5f && std::abs(value.y - expected.y) < 1e-5f;
    }

    vellumbra::testing::TestDevice device{"joystick"};
    engine::Handle<Joystick> joystick;
};

TEST(Joystick, ReportsTheDragFromThePadsCentreWithinTheUnitCircle) {
    struct Case {
        Vector2 Point;
        float Range;
        Vector2 Value;
    };
    // Each axis is the distance from the centre divided by half the pad's size and by the range: x
    // = 350 gives 50 / 100 = 0.5, and a range of 0.5 doubles that to 1. Values outside the unit
    // circle are scaled back onto it, so (3, 3) becomes about 0.707 on both axes.
    const Case cases[] = {
        {{300.0f, 150.0f}, 1.0f, {0.0f, 0.0f}},
        {{350.0f, 150.0f}, 1.0f, {0.5f, 0.0f}},
        {{300.0f, 125.0f}, 1.0f, {0.0f, -0.5f}},
        {{350.0f, 150.0f}, 0.5f, {1.0f, 0.0f}},
        // Dragged out three half-sizes each way: full deflection, diagonal.
        {{600.0f, 300.0f}, 1.0f, {0.70710678f, 0.70710678f}},
    };
    for (const Case& c : cases) {
        Pad pad;
        pad.joystick->HandleRange = c.Range;
        // The press lands inside the pad but off its centre. Were the drag measured from the press
        // point, the first case would not give zero.
        pad.Input().MovePointer({250.0f, 140.0f});
        pad.Input().PressPointer();
        pad.device->StepFrame();
        pad.Input().MovePointer(c.Point);
        pad.device->StepFrame();
        EXPECT_TRUE(pad.joystick->IsHeld());
        const Vector2 value = pad.joystick->Direction();
        EXPECT_TRUE(pad.Near(value, c.Value))
            << c.Point.x << ", " << c.Point.y << " gave " << value.x << ", " << value.y;
        EXPECT_EQ(pad.joystick->Horizontal(), value.x);
        EXPECT_EQ(pad.joystick->Vertical(), value.y);
    }
}

TEST(Joystick, FollowsTheFingerThatPressedItAndSpringsBackOnRelease) {
    Pad pad;
    // A finger elsewhere on the screen does not move the pad.
    pad.Input().BeginTouch(1, {50.0f, 50.0f});
    pad.Input().BeginTouch(2, {300.0f, 150.0f});
    pad.device->StepFrame();
    // Finger 1 slides onto the pad, but it was pressed outside, so the value must come from finger
    // 2 alone.
    pad.Input().MoveTouch(1, {320.0f, 150.0f});
    pad.Input().MoveTouch(2, {300.0f, 200.0f});
    pad.device->StepFrame();
    EXPECT_TRUE(pad.Near(pad.joystick->Direction(), {0.0f, 1.0f}));
    // The offset is in the pad's own units: full downward deflection times half the height, 1 *
    // 50.
    EXPECT_TRUE(pad.Near(pad.joystick->HandleOffset(), {0.0f, 50.0f}));

    pad.Input().EndTouch(2);
    pad.device->StepFrame();
    // Finger 1 is still down over the pad at this point, and it must not take over the hold.
    EXPECT_FALSE(pad.joystick->IsHeld());
    EXPECT_TRUE(pad.Near(pad.joystick->Direction(), {0.0f, 0.0f}));

    // A pointer pressed beside the pad never holds it.
    pad.Input().MovePointer({100.0f, 100.0f});
    pad.Input().PressPointer();
    pad.device->StepFrame();
    // The pointer reaches the centre while still pressed. Being held is decided where the press
    // begins, not where the drag leads.
    pad.Input().MovePointer({300.0f, 150.0f});
    pad.device->StepFrame();
    EXPECT_FALSE(pad.joystick->IsHeld());
}

}  // namespace
}  // namespace vellumbra::media
