#pragma once

#include "vellumbra/engine/event.hpp"
#include "vellumbra/engine/ui/ui_control.hpp"

namespace vellumbra::engine {

// An on/off switch that flips when clicked.
class Toggle : public UiControl {
public:
    explicit Toggle(bool isOn = false) : _isOn(isOn) {}

    bool IsOn() const { return _isOn; }
    // Raises ValueChanged when the value changes.
    void SetIsOn(bool isOn);
    // Changes the value and raises nothing: for code that mirrors a state it
    // already knows about.
    void SetIsOnWithoutNotify(bool isOn) { _isOn = isOn; }

    // Raised immediately with the new value.
    Event<bool> ValueChanged;

    void HandleClick() override { SetIsOn(!_isOn); }

private:
    bool _isOn;
};

}  // namespace vellumbra::engine
