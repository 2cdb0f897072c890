#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine.hpp"

namespace vellumbra {

// On a form: the Return key presses the form's action button when it is
// pressable (active and interactable in the hierarchy), whether one of the
// form's fields has the focus (its Submitted) or none has (the key itself,
// while the form is active). One keystroke presses it once.
class ReturnKeyHandler : public engine::Component {
public:
    // Scene settings.
    std::vector<engine::Handle<engine::TextInput>> _inputs;
    engine::Handle<engine::Button> _actionButton;

    // Presses the action button if it is pressable now; says whether it did.
    bool PressAction();

protected:
    void OnCreate() override;
    void OnUpdate() override;
    void OnDestroy() override;

private:
    void OnSubmitted(const std::string& text);

    std::uint64_t _pressedFrame = UINT64_MAX;
};

}  // namespace vellumbra
