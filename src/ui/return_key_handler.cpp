#include "ui/return_key_handler.hpp"

namespace vellumbra {

void ReturnKeyHandler::OnCreate() {
    for (const auto& input : _inputs) {
        if (input) {
            input->Submitted.Subscribe<&ReturnKeyHandler::OnSubmitted>(this);
        }
    }
}

void ReturnKeyHandler::OnDestroy() {
    for (const auto& input : _inputs) {
        if (input) {
            input->Submitted.Unsubscribe<&ReturnKeyHandler::OnSubmitted>(this);
        }
    }
}

void ReturnKeyHandler::OnSubmitted(const std::string&) {
    if (Object().ActiveInHierarchy()) {
        PressAction();
    }
}

void ReturnKeyHandler::OnUpdate() {
    engine::Device& device = GetDevice();
    if (!device.Service<engine::Input>().GetKeyDown(engine::Key::Return) ||
        device.Service<engine::UiEvents>().FocusedInput()) {
        return;
    }
    // A field submitted between frames (the window's keyboard) and the key
    // seen in the frame after it are one keystroke.
    if (_pressedFrame != UINT64_MAX && device.GetClock().FrameCount() <= _pressedFrame + 1) {
        return;
    }
    // A form faded out or covered by an overlay that takes input is not the
    // one the user is looking at.
    if (engine::EffectiveGroup(Object()).Interactable) {
        PressAction();
    }
}

bool ReturnKeyHandler::PressAction() {
    const std::uint64_t frame = GetDevice().GetClock().FrameCount();
    if (frame == _pressedFrame || !_actionButton || !_actionButton->Object().ActiveInHierarchy() ||
        !_actionButton->IsInteractableInHierarchy()) {
        return false;
    }
    _pressedFrame = frame;
    return _actionButton->Click();
}

}  // namespace vellumbra
