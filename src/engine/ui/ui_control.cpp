/*
 * Lets a control take input only if its own flag, its active state and the opacity groups on and
 * above it allow it.
 */
#include "vellumbra/engine/ui/ui_control.hpp"

#include "vellumbra/engine/scene_object.hpp"
#include "vellumbra/engine/ui/opacity_group.hpp"

namespace vellumbra::engine {

bool UiControl::IsInteractableInHierarchy() const {
    return _interactable && !IsRemoved() && IsActiveAndEnabled() &&
           EffectiveGroup(Object()).Interactable;
}

}  // namespace vellumbra::engine
