#pragma once

#include "platform/engine.hpp"

namespace vellumbra {

// On a mode button: shows `_mark` (a strip along the button's bottom edge)
// exactly while the button's mode is on, every frame, so that the row says
// which modes are on beside the on and off colours. The mode is the button's
// position in its row, as the room-mode manager builds it.
class ModeButtonMark : public engine::Component {
public:
    // Scene settings.
    engine::Handle<engine::SceneObject> _mark;

protected:
    void OnUpdate() override;
};

}  // namespace vellumbra
