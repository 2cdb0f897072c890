#pragma once

#include <limits>
#include <map>
#include <string_view>

#include "vellumbra/engine/event.hpp"
#include "vellumbra/engine/handle.hpp"
#include "vellumbra/engine/math.hpp"
#include "vellumbra/engine/ui/text_input.hpp"
#include "vellumbra/engine/ui/ui_control.hpp"

namespace vellumbra::engine {

class Device;

// Pointer and touch input for the UI of one device (a device service; any
// RectElement's creation makes it). At each frame's Input step, after the
// Input service has taken the frame, it turns the primary pointer's button
// and every touch into presses, releases and clicks:
//  - a press goes to the control that handles the topmost element hit: the
//    nearest enabled control on that element's object or above it. Nothing
//    underneath ever gets it, and a control not interactable in the
//    hierarchy swallows it;
//  - the release goes to the pressed control wherever the pointer is then;
//  - a click follows when the pointer comes up over the control it pressed
//    and that control is still interactable. Buttons run their click actions,
//    toggles flip, text inputs take the focus.
// A press on anything but the focused text input ends its edit. Tab moves the
// focus between text inputs. Everything is
// delivered immediately during the Input step, before the frame's start hooks;
// handlers may create and destroy elements at any point of it.
class UiEvents {
public:
    // The pointer id of the primary pointer; touches use their finger ids.
    static constexpr int PRIMARY_POINTER = std::numeric_limits<int>::min();

    // Makes the device's Input service first, so that its frame step runs
    // before this one.
    explicit UiEvents(Device& device);
    ~UiEvents();
    UiEvents(const UiEvents&) = delete;
    UiEvents& operator=(const UiEvents&) = delete;

    // Whether an element that blocks input is under `point` (screen pixels):
    // a tap there belongs to the UI, not to the scene behind it.
    bool IsPointerOverUi(Vector2 point) const;
    // The control a press at `point` would reach, interactable or not; empty
    // when no element is hit or the topmost one has no control.
    Handle<UiControl> ControlAt(Vector2 point) const;

    // What the frame step does for each pointer; the headless driver and tests
    // may call them directly. A second press of a pointer that is down
    // releases the first without a click.
    void PointerDown(int pointerId, Vector2 point);
    void PointerUp(int pointerId, Vector2 point);
    // The pointer went away (a cancelled touch): a release, never a click.
    void PointerCancel(int pointerId);
    // The control the pointer pressed and has not released; empty otherwise.
    Handle<UiControl> PressedControl(int pointerId) const;

    // The text input that typing goes to; empty when none has the focus.
    Handle<TextInput> FocusedInput() const { return _focused; }
    // Moves the focus (null drops it). The input that loses it ends its edit,
    // after the new one has the focus.
    void Focus(TextInput* input);
    // Typing from the app, for the focused input while it is interactable in
    // the hierarchy; ignored otherwise. Submit ends the edit (the Return key).
    void TypeText(std::string_view text);
    void Backspace();
    void Submit();
    // Moves the focus to the next text input (the previous one when
    // `backwards`) in drawing order among those active and interactable in
    // the hierarchy, wrapping around; with none focused, to the first (last).
    // The Tab key does this in the frame's Input step, Shift+Tab backwards.
    void FocusNext(bool backwards = false);

private:
    friend class TextInput;

    void TakeInput();
    // Drops the focus without ending the edit (the input is ending it).
    void DropFocus() { _focused.Reset(); }

    Device& _device;
    SubscriptionId _hook;
    std::map<int, Handle<UiControl>> _pressed;
    Handle<TextInput> _focused;
};

}  // namespace vellumbra::engine
