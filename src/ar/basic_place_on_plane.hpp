#pragma once

#include "platform/engine.hpp"

namespace vellumbra {

// The touch placer of AR mode: the first tap on a detected surface places the
// room there; while the room is unlocked a tap moves it and a horizontal drag
// that starts on it turns it.
class BasicPlaceOnPlane : public engine::Component {
public:
    struct Shared {
        // Raised when the room is first placed in the current AR stay.
        engine::Event<> OnPlacedObject;
    };
    static engine::Event<>& OnPlacedObject(engine::Device& device) {
        return device.State<Shared>().OnPlacedObject;
    }

    engine::Handle<engine::SceneObject> _referenceObject;
    // While active, no first placement happens.
    engine::Handle<engine::SceneObject> _instructionScreen;
};

}  // namespace vellumbra
