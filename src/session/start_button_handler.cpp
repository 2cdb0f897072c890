/*
 * Animates a waiting text on a button's label until the room service reports a connection, then
 * sets the final label and makes the button usable. Callbacks are registered in OnCreate, before
 * OnStart has looked up the state handler, so the label and button are looked up at each use.
 */
#include "session/start_button_handler.hpp"

#include "ui/waiting_text.hpp"

namespace vellumbra {

void StartButtonHandler::OnCreate() {
    GetDevice().Service<net::RoomService>().AddCallbacks(*this, *this);
}

void StartButtonHandler::OnStart() {
    _handler = Object().GetComponent<ButtonStateHandler>();
}

void StartButtonHandler::OnDestroy() {
    GetDevice().Service<net::RoomService>().RemoveCallbacks(*this);
}

engine::Handle<engine::Button> StartButtonHandler::Button() const {
    // A handler that is present but has no button reference yet counts as missing too.
    if (_handler && _handler->Ref()) {
        return _handler->Ref();
    }
    return Object().GetComponent<engine::Button>();
}

engine::Handle<engine::Label> StartButtonHandler::Label() const {
    if (_handler && _handler->Text()) {
        return _handler->Text();
    }
    return Object().GetComponentInChildren<engine::Label>(engine::Inactive::Include);
}

void StartButtonHandler::OnUpdate() {
    if (engine::Handle<engine::Label> label = Label()) {
        const double seconds = GetDevice().GetClock().RealTimeSinceStartup();
        _dotsCount = WaitingDotCount(seconds);
        label->Text = WaitingText(CONNECTING_WORD, seconds);
    }
}

void StartButtonHandler::OnConnected() {
    if (engine::Handle<engine::Label> label = Label()) {
        label->Text = START_LABEL;
    }
    if (engine::Handle<engine::Button> button = Button()) {
        button->SetInteractable(true);
    }
    // Without this, the next OnUpdate would write the waiting text over START_LABEL.
    SetEnabled(false);
}

}  // namespace vellumbra
