#pragma once

#include "platform/engine.hpp"

namespace vellumbra {

class ARPlacementInteractableUIBlocked;

// Ends the placement hint from a scene binding: tells the placement component
// that its object is placed, so later taps start only on nothing or the room.
class EndUIAnimation : public engine::Component {
public:
    struct Shared {
        // Raised by StopAnimation. Nothing in the room listens to it.
        engine::Event<> onPlacedObject;
    };
    static engine::Event<>& onPlacedObject(engine::Device& device) {
        return device.State<Shared>().onPlacedObject;
    }

    engine::Handle<ARPlacementInteractableUIBlocked> aRPlacementInteractableUIBlocked;

    void StopAnimation();
};

}  // namespace vellumbra
