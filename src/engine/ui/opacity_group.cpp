/*
 * Combines the enabled groups on an object and its ancestors into one effect. Opacities multiply,
 * each first clamped to the range 0 to 1, and a flag stays true only if all those groups allow it.
 */
#include "vellumbra/engine/ui/opacity_group.hpp"

#include <algorithm>
#include <cmath>

#include "vellumbra/engine/scene_object.hpp"

namespace vellumbra::engine {
namespace {

float ClampOpacity(float opacity) {
    // Tested first, because std::clamp would hand NaN back unchanged.
    if (std::isnan(opacity)) {
        return 0.0f;
    }
    return std::clamp(opacity, 0.0f, 1.0f);
}

}  // namespace

GroupEffect GroupEffect::Then(const OpacityGroup& group) const {
    return GroupEffect{Opacity * ClampOpacity(group.Opacity), Interactable && group.Interactable,
                       BlocksInput && group.BlocksInput};
}

GroupEffect EffectiveGroup(const SceneObject& object) {
    GroupEffect effect;
    for (const SceneObject* current = &object; current != nullptr; current = current->Parent()) {
        for (const Handle<OpacityGroup>& group : current->GetComponents<OpacityGroup>()) {
            if (group->IsEnabled()) {
                effect = effect.Then(*group);
            }
        }
    }
    return effect;
}

}  // namespace vellumbra::engine
