#pragma once

#include "platform/engine.hpp"
#include "ui/button_state_handler.hpp"

namespace vellumbra {

// On a create/join control of its own, beside its ButtonStateHandler: makes
// the button interactive with the label "CHECK ROOM STATUS" when it starts;
// other controls switch the label.
class JoinButtonHandler : public engine::Component {
public:
    static constexpr const char* CHECK_LABEL = "CHECK ROOM STATUS";
    static constexpr const char* CREATE_LABEL = "CREATE ROOM";
    static constexpr const char* JOIN_LABEL = "JOIN ROOM";

    // Label "CREATE ROOM".
    void SetCreateMode();
    // Label "JOIN ROOM".
    void SetJoinMode();

protected:
    void OnStart() override;

private:
    void SetLabel(const char* text);
    engine::Handle<engine::Button> Button() const;
    engine::Handle<engine::Label> Label() const;

    engine::Handle<ButtonStateHandler> _handler;
};

}  // namespace vellumbra
