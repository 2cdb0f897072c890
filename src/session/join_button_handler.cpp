#include "session/join_button_handler.hpp"

namespace vellumbra {

void JoinButtonHandler::OnStart() {
    _handler = Object().GetComponent<ButtonStateHandler>();
    if (engine::Handle<engine::Button> button = Button()) {
        button->SetInteractable(true);
    }
    SetLabel(CHECK_LABEL);
}

void JoinButtonHandler::SetCreateMode() {
    SetLabel(CREATE_LABEL);
}

void JoinButtonHandler::SetJoinMode() {
    SetLabel(JOIN_LABEL);
}

void JoinButtonHandler::SetLabel(const char* text) {
    if (engine::Handle<engine::Label> label = Label()) {
        label->Text = text;
    }
}

// The handler finds its button and label when it starts, which may come after
// this component's start; the same lookups on this object stand in until then.
engine::Handle<engine::Button> JoinButtonHandler::Button() const {
    if (_handler && _handler->Ref()) {
        return _handler->Ref();
    }
    return Object().GetComponent<engine::Button>();
}

engine::Handle<engine::Label> JoinButtonHandler::Label() const {
    if (_handler && _handler->Text()) {
        return _handler->Text();
    }
    return Object().GetComponentInChildren<engine::Label>(engine::Inactive::Include);
}

}  // namespace vellumbra
