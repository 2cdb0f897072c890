/*
 * Stores the new state before raising ValueChanged, and only on a change.
 */
#include "vellumbra/engine/ui/toggle.hpp"

namespace vellumbra::engine {

void Toggle::SetIsOn(bool isOn) {
    if (isOn == _isOn) {
        return;
    }
    _isOn = isOn;
    ValueChanged.Raise(isOn);
}

}  // namespace vellumbra::engine
