#pragma once

#include "vellumbra/engine/math.hpp"
#include "vellumbra/engine/ui/ui_control.hpp"

namespace vellumbra::media {

// An on-screen joystick: a pad that a finger or the pointer presses and drags.
// Put it on an object with a RectElement, the pad. While pressed, the value is
// the pressing pointer's offset from the pad's centre, in units of half the
// pad's size times HandleRange, kept within the unit circle; it is zero while
// the pad is not pressed, and springs back to zero on release. Values are read
// from the frame's input, so every reader of one frame sees the same.
class Joystick : public engine::UiControl {
public:
    // The fraction of the pad's half-size at which the value reaches 1.
    float HandleRange = 1.0f;

    // Each from -1 (left, down) to 1 (right, up).
    float Horizontal() const { return Direction().x; }
    float Vertical() const { return Direction().y; }
    // Both values at once; its length is at most 1.
    engine::Vector2 Direction() const;
    // Where the app draws the knob: pixels from the pad's centre.
    engine::Vector2 HandleOffset() const;
    bool IsHeld() const;

private:
    // The screen point of the pointer or finger holding the pad, if any.
    bool HeldAt(engine::Vector2& point) const;
};

}  // namespace vellumbra::media
