#pragma once

#include "platform/engine.hpp"

namespace vellumbra {

// Shows the selection kit's help card exactly while the kit's shelf is shown
// (the kit's mode handler decides that by view mode) and no room activity of
// index 1 or above is on: an activity takes the mouse and the view for
// itself, and the card's advice about the shelf then only covers the room.
class SelectionHelpCard : public engine::Component {
public:
    // Scene settings: the card, and the shelf whose showing it follows.
    engine::Handle<engine::SceneObject> _card;
    engine::Handle<engine::SceneObject> _shelf;

    // Whether the room of this device has an activity of index 1 or above on.
    static bool IsActivityOn(engine::Device& device);

protected:
    void OnUpdate() override;
};

}  // namespace vellumbra
