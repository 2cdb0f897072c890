#pragma once

#include "platform/engine.hpp"

namespace vellumbra {

// On a button: every frame its label is black while the button is
// interactable and the button's disabled colour otherwise.
class ButtonStateHandler : public engine::Component {
public:
    static constexpr engine::Vector4 ENABLED_TEXT_COLOR{0.0f, 0.0f, 0.0f, 1.0f};

    // The button on this object and the first label on it or below it, found
    // when the component starts; empty before.
    engine::Handle<engine::Button> Ref() const { return _ref; }
    engine::Handle<engine::Label> Text() const { return _text; }

protected:
    void OnStart() override;
    void OnUpdate() override;

private:
    engine::Handle<engine::Button> _ref;
    engine::Handle<engine::Label> _text;
};

}  // namespace vellumbra
