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

    // Subscribed to ARModeChanged: in AR mode hides the room, relocks it and
    // waits for a placement; in screen and PC modes shows it at the world
    // origin, turned for the peers present, and raises OnScreenMode.
    void SetEnvironment();
    // Subscribed to the lock button's ToggleLock.
    void ToggleObjectLock();
    // Locks the room; for scene bindings.
    void LockObject();
    // Shows the highlight exactly while the room is unlocked.
    void SetReferenceHighlight();

protected:
    void OnCreate() override;
    void OnDestroy() override;
};

// Peers in the device's current room, the local one included; 1 while the
// device is in no room.
int RoomPeerCount(engine::Device& device);

// The turn about the vertical that gives each peer count its own view of the
// room: -45 degrees per peer, counter-clockwise seen from above, and none when
// `peerCount` is below `minimumPeers`.
engine::Quaternion PeerTurn(int peerCount, int minimumPeers = 2);

}  // namespace vellumbra
