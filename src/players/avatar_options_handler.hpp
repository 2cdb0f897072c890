#pragma once

#include "platform/engine.hpp"

namespace vellumbra {

// The lobby's chooser for one avatar component, on the component's holder
// object whose children are its options. It steps from the option shown on
// screen (the first active child) and writes that one digit into the stored
// "avatar" string, keeping every other component's digit as stored.
class AvatarOptionsHandler : public engine::Component {
public:
    // Scene settings: which digit of the avatar string this chooser controls,
    // and its previous-option and next-option buttons.
    int _index = 0;
    engine::Handle<engine::Button> _leftButton;
    engine::Handle<engine::Button> _rightButton;

    // Shows the previous or next option, wrapping around at either end, and
    // stores it. With no option shown, nothing changes.
    void GoLeft();
    void GoRight();

protected:
    void OnCreate() override;

private:
    void Step(bool right);
};

}  // namespace vellumbra
