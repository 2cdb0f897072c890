/*
 * Turns pointer, touch and key input into presses, clicks and text focus. TakeInput runs in the
 * Input phase and feeds PointerDown, PointerUp and PointerCancel, which remember the pressed
 * control for each pointer id; a click needs the release to land on that same control. At most one
 * TextInput has the focus and receives typed text, Backspace and Submit. Handlers may remove
 * objects or move the focus, so state is updated before an event is raised and handles are tested
 * again after it.
 */
#include "vellumbra/engine/ui/ui_events.hpp"

#include <algorithm>
#include <vector>

#include "vellumbra/engine/device.hpp"
#include "vellumbra/engine/input/input.hpp"
#include "vellumbra/engine/scene_object.hpp"
#include "vellumbra/engine/ui/ui_hit_test.hpp"
#include "vellumbra/engine/world.hpp"

namespace vellumbra::engine {

UiEvents::UiEvents(Device& device) : _device(device) {
    // Phase hooks run in the order they were added: the Input service must
    // take the frame before it is read here.
    device.Service<Input>();
    _hook = device.AddPhaseHook(FramePhase::Input, [this] { TakeInput(); });
}

UiEvents::~UiEvents() {
    _device.RemovePhaseHook(FramePhase::Input, _hook);
}

bool UiEvents::IsPointerOverUi(Vector2 point) const {
    return !UiHitTest(_device, point).empty();
}

Handle<UiControl> UiEvents::ControlAt(Vector2 point) const {
    std::vector<Handle<RectElement>> hits = UiHitTest(_device, point);
    if (hits.empty()) {
        return {};
    }
    // The hits come in reverse drawing order, so only the topmost decides. The search goes up the
    // tree because that hit may be a graphic inside the control.
    return hits.front()->Object().GetComponentInParent<UiControl>();
}

void UiEvents::PointerDown(int pointerId, Vector2 point) {
    // A second press without a release ends the first one without a click, so its Released still
    // follows its Pressed.
    if (_pressed.count(pointerId) != 0) {
        PointerCancel(pointerId);
    }
    Handle<UiControl> control = ControlAt(point);
    // A press anywhere but on the focused input ends its edit, even one on empty space.
    if (_focused && !(control == Handle<UiControl>(_focused))) {
        Focus(nullptr);
    }
    // Tested only now, since ending the edit ran handlers that may have removed or disabled the
    // control.
    if (!control || !control->IsInteractableInHierarchy()) {
        return;
    }
    _pressed[pointerId] = control;
    control->Pressed.Raise();
}

void UiEvents::PointerUp(int pointerId, Vector2 point) {
    auto found = _pressed.find(pointerId);
    if (found == _pressed.end()) {
        return;
    }
    Handle<UiControl> pressed = found->second;
    // Erased before the event, so that a handler calling PressedControl sees this press as over.
    _pressed.erase(found);
    if (!pressed) {
        return;
    }
    pressed->Released.Raise();
    // Looked up after the release: its handlers may have moved or removed things.
    if (pressed && ControlAt(point) == pressed && pressed->IsInteractableInHierarchy()) {
        pressed->HandleClick();
    }
}

void UiEvents::PointerCancel(int pointerId) {
    auto found = _pressed.find(pointerId);
    if (found == _pressed.end()) {
        return;
    }
    Handle<UiControl> pressed = found->second;
    _pressed.erase(found);
    if (pressed) {
        pressed->Released.Raise();
    }
}

Handle<UiControl> UiEvents::PressedControl(int pointerId) const {
    auto found = _pressed.find(pointerId);
    return found == _pressed.end() ? Handle<UiControl>() : found->second;
}

void UiEvents::Focus(TextInput* input) {
    Handle<TextInput> previous = _focused;
    if (previous.Is(input) || (!previous && input == nullptr)) {
        return;
    }
    // Set before EndEdit, which then finds its input unfocused and does not drop the new focus.
    _focused = Handle<TextInput>(input);
    if (previous) {
        previous->EndEdit();
    }
}

void UiEvents::TypeText(std::string_view text) {
    if (_focused && _focused->IsInteractableInHierarchy()) {
        _focused->Type(text);
    }
}

void UiEvents::Backspace() {
    if (_focused && _focused->IsInteractableInHierarchy()) {
        _focused->Backspace();
    }
}

void UiEvents::Submit() {
    if (_focused && _focused->IsInteractableInHierarchy()) {
        Handle<TextInput> submitted = _focused;
        const std::string text = submitted->Text();
        submitted->Submitted.Raise(text);
        // A handler may have moved the focus or removed the input.
        if (submitted) {
            submitted->EndEdit();
        }
    }
}

namespace {

// Collects depth first in child order, which becomes the Tab order. An inactive object hides its
// whole subtree, while a disabled input is only skipped and its children are still searched.
void CollectInputs(SceneObject& object, std::vector<Handle<TextInput>>& inputs) {
    if (object.IsDestroyed() || !object.ActiveInHierarchy()) {
        return;
    }
    Handle<TextInput> input = object.GetComponent<TextInput>();
    if (input && input->IsEnabled() && input->IsInteractableInHierarchy()) {
        inputs.push_back(input);
    }
    for (std::size_t i = 0; i < object.ChildCount(); ++i) {
        if (SceneObject* child = object.Child(i)) {
            CollectInputs(*child, inputs);
        }
    }
}

}  // namespace

void UiEvents::FocusNext(bool backwards) {
    std::vector<Handle<TextInput>> inputs;
    for (SceneObject* root : _device.GetWorld().Roots()) {
        CollectInputs(*root, inputs);
    }
    if (inputs.empty()) {
        return;
    }
    const auto count = static_cast<std::ptrdiff_t>(inputs.size());
    auto at = std::find(inputs.begin(), inputs.end(), _focused);
    std::ptrdiff_t next = 0;
    // Without a focused input in the list, Tab starts at the first and Shift+Tab at the last.
    if (at == inputs.end()) {
        next = backwards ? count - 1 : 0;
    } else {
        // Going back adds count - 1 instead of subtracting 1, since % would keep a negative sign.
        // With three inputs and the first focused, (0 + 2) % 3 = 2 selects the last.
        next = ((at - inputs.begin()) + (backwards ? count - 1 : 1)) % count;
    }
    Focus(inputs[static_cast<std::size_t>(next)].Get());
}

void UiEvents::TakeInput() {
    const Input& input = _device.Service<Input>();
    if (input.GetKeyDown(Key::Tab)) {
        FocusNext(input.GetKey(Key::LeftShift) || input.GetKey(Key::RightShift));
    }
    if (input.GetPointerButtonDown()) {
        PointerDown(PRIMARY_POINTER, input.PointerPosition());
    } else if (input.GetPointerButtonUp()) {
        PointerUp(PRIMARY_POINTER, input.PointerPosition());
    }
    // A copy: handlers run between touches and may feed input.
    std::vector<Touch> touches = input.Touches();
    for (const Touch& touch : touches) {
        switch (touch.Phase) {
            case TouchPhase::Began:
                PointerDown(touch.FingerId, touch.Position);
                break;
            case TouchPhase::Ended:
                PointerUp(touch.FingerId, touch.Position);
                break;
            case TouchPhase::Cancelled:
                PointerCancel(touch.FingerId);
                break;
            // Needs no work: PointerUp looks only at the end position, so a finger may leave the
            // control and return.
            case TouchPhase::Moved:
            case TouchPhase::Stationary:
                break;
        }
    }
}

}  // namespace vellumbra::engine
