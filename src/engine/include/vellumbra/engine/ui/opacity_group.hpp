#pragma once

#include "vellumbra/engine/component.hpp"

namespace vellumbra::engine {

class SceneObject;

// Opacity and input switches for a whole subtree of the UI. Their effect
// multiplies down the hierarchy: an element's opacity is the product of every
// enabled group on its object and above, and it is interactable, or blocks
// input, only if every such group says so. A disabled group has no effect.
class OpacityGroup : public Component {
public:
    OpacityGroup() = default;
    OpacityGroup(float opacity, bool interactable, bool blocksInput)
        : Opacity(opacity), Interactable(interactable), BlocksInput(blocksInput) {}

    // 0 (transparent) to 1 (opaque); values outside are taken as the nearest
    // end, and NaN as 0. A transparent group still blocks input if it says so.
    float Opacity = 1.0f;
    // Controls below take presses, clicks and typing only while this is on.
    bool Interactable = true;
    // Elements below are found by hit tests only while this is on; when off,
    // input passes through them to whatever is underneath.
    bool BlocksInput = true;
};

// What the groups on an object and its ancestors add up to.
struct GroupEffect {
    float Opacity = 1.0f;
    bool Interactable = true;
    bool BlocksInput = true;

    // This effect with one more group applied below it.
    GroupEffect Then(const OpacityGroup& group) const;
};

// The combined effect of the enabled groups on `object` and above it.
GroupEffect EffectiveGroup(const SceneObject& object);

}  // namespace vellumbra::engine
