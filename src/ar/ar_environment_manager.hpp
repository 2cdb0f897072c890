#pragma once

#include "platform/engine.hpp"

namespace vellumbra {

// Owns the room's reference object (the root of the room's content) and its
// lock: hidden until placed in AR mode, at the world origin otherwise. In
// screen and PC modes it announces OnScreenMode, the room session's signal that
// the room stands ready.
class AREnvironmentManager : public engine::Component {
public:
    struct Shared {
        engine::Handle<AREnvironmentManager> Instance;
        // Raised in screen and PC modes when the room has been set up.
        engine::Event<> OnScreenMode;
    };
    static engine::Handle<AREnvironmentManager> Instance(engine::Device& device) {
        return device.State<Shared>().Instance;
    }
    static engine::Event<>& OnScreenMode(engine::Device& device) {
        return device.State<Shared>().OnScreenMode;
    }

    // Scene settings.
    engine::Handle<engine::SceneObject> _screenEnvironment;
    // Its last child is the highlight shown while the room may be moved.
    engine::Handle<engine::SceneObject> _referenceObject;

    bool _isRefObjectLocked = true;
    bool _isRefObjectPlaced = false;

    void SetEnvironment();
    void ToggleObjectLock();
    void LockObject();
    void SetReferenceHighlight();
};

}  // namespace vellumbra
