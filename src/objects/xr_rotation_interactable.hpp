#pragma once

#include "platform/engine.hpp"
#include "platform/xr.hpp"

namespace vellumbra {

// The toolkit's rotation by drags, with the room's rule: a gesture that
// starts on the user interface never turns the object, nor does any gesture
// while the room is locked (when the scene has an environment manager). The
// rule is asked at the start position of the drag that would turn it.
class XRRotationInteractable : public xr::RotationInteractable {
public:
    bool CanStartManipulation(const xr::Gesture& gesture) override;
};

// The toolkit's translation by drags, unchanged.
class XRTranslationInteractable : public xr::TranslationInteractable {};

// A placeholder for scaling by gestures: it has no behaviour.
class XRScaleInteractable : public engine::Component {};

}  // namespace vellumbra
