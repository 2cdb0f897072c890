/*
 * Works out the stick's value on demand from the device's UI events and input, keeping no state of
 * its own between calls. HeldAt finds the pressing point, Direction turns it into a value, and
 * HandleOffset turns that value back into pixels.
 */
#include "vellumbra/media/joystick.hpp"

#include <cmath>

#include "vellumbra/engine/device.hpp"
#include "vellumbra/engine/input/input.hpp"
#include "vellumbra/engine/scene_object.hpp"
#include "vellumbra/engine/ui/rect_element.hpp"
#include "vellumbra/engine/ui/ui_events.hpp"

namespace vellumbra::media {

bool Joystick::HeldAt(engine::Vector2& point) const {
    engine::Device& device = GetDevice();
    if (!IsActiveAndEnabled() || !device.HasService<engine::UiEvents>()) {
        return false;
    }
    const auto& events = device.Service<engine::UiEvents>();
    const auto& input = device.Service<engine::Input>();
    // The primary pointer is tried before the touches, so its position wins if both press this
    // pad.
    if (events.PressedControl(engine::UiEvents::PRIMARY_POINTER).Is(this)) {
        point = input.PointerPosition();
        return true;
    }
    for (const engine::Touch& touch : input.Touches()) {
        if (events.PressedControl(touch.FingerId).Is(this)) {
            point = touch.Position;
            return true;
        }
    }
    return false;
}

bool Joystick::IsHeld() const {
    engine::Vector2 point{0.0f};
    return HeldAt(point);
}

engine::Vector2 Joystick::Direction() const {
    engine::Vector2 point{0.0f};
    engine::Handle<engine::RectElement> pad = Object().GetComponent<engine::RectElement>();
    if (!pad || !HeldAt(point)) {
        return engine::Vector2(0.0f);
    }
    const engine::ScreenRect rect = pad->WorldRect();
    const engine::Vector2 reach = rect.Size * 0.5f * HandleRange;
    // Written as negated comparisons so that NaN is rejected along with zero and negative reach,
    // before the division below.
    if (!(reach.x > 0.0f) || !(reach.y > 0.0f)) {
        return engine::Vector2(0.0f);
    }
    engine::Vector2 value = (point - rect.Center()) / reach;
    const float length = std::sqrt(value.x * value.x + value.y * value.y);
    // Scaling by the length keeps the direction: on a 200x100 pad with HandleRange 1, an offset of
    // (100, 50) gives (1, 1), then about (0.71, 0.71).
    if (length > 1.0f) {
        value /= length;
    }
    return value;
}

engine::Vector2 Joystick::HandleOffset() const {
    engine::Handle<engine::RectElement> pad = Object().GetComponent<engine::RectElement>();
    if (!pad) {
        return engine::Vector2(0.0f);
    }
    return Direction() * pad->WorldRect().Size * 0.5f * HandleRange;
}

}  // namespace vellumbra::media
