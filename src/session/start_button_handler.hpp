#pragma once

#include "platform/engine.hpp"
#include "platform/room.hpp"
#include "ui/button_state_handler.hpp"

namespace vellumbra {

// On the start button, beside its ButtonStateHandler: while enabled the label
// shows the animated "CONNECTING"; the room service's connected notification
// sets "START", makes the button interactive and disables this component.
// The button's interactability before that is the scene's.
class StartButtonHandler : public engine::Component, public net::RoomListener {
public:
    static constexpr const char* CONNECTING_WORD = "CONNECTING";
    static constexpr const char* START_LABEL = "START";

protected:
    void OnCreate() override;
    void OnStart() override;
    void OnUpdate() override;
    void OnDestroy() override;

private:
    void OnConnected() override;
    // The button and label through `_handler`, or found on this object when
    // the handler has not started yet.
    engine::Handle<engine::Button> Button() const;
    engine::Handle<engine::Label> Label() const;

    engine::Handle<ButtonStateHandler> _handler;
    int _dotsCount = 0;
};

}  // namespace vellumbra
