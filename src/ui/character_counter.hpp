#pragma once

#include "platform/engine.hpp"

namespace vellumbra {

// Shows how much of a text field's character limit is used ("7/24") on a
// label, every frame; the count takes LIMIT_COLOR once the field is full, so
// that a field that stops taking characters says why.
class CharacterCounter : public engine::Component {
public:
    static constexpr engine::Vector4 NORMAL_COLOR{0.75f, 0.78f, 0.85f, 1.0f};
    static constexpr engine::Vector4 LIMIT_COLOR{1.0f, 0.72f, 0.3f, 1.0f};

    // Scene settings.
    engine::Handle<engine::TextInput> _input;
    engine::Handle<engine::Label> _label;

protected:
    void OnUpdate() override;
};

}  // namespace vellumbra
