#pragma once

#include <functional>
#include <vector>

#include "platform/engine.hpp"
#include "platform/voice.hpp"
#include "session/observed_list.hpp"

namespace vellumbra {

class PlayerHandler;

// The coordinator of the room scene: once the room has a place in the user's
// world it creates the local networked player, keeps the list of the other
// peers' players, owns the reference pose that every shared position is
// expressed against, switches the players' faces and takes the user back to the
// lobby on request.
class ExperienceManager : public engine::Component {
public:
    struct Shared {
        engine::Handle<ExperienceManager> Instance;
        // Invoked once, right after the local player has been created.
        // Subscribers add and remove their handlers directly.
        engine::Event<> OnPlayerInstantiated;
    };
    static engine::Handle<ExperienceManager> Instance(engine::Device& device) {
        return device.State<Shared>().Instance;
    }
    static engine::Event<>& OnPlayerInstantiated(engine::Device& device) {
        return device.State<Shared>().OnPlayerInstantiated;
    }

    // Scene settings.
    engine::Handle<engine::SceneObject> ReferenceObject;
    engine::Handle<engine::Button> _leaveRoomButton;
    engine::Handle<voice::VoiceConnection> VoiceNetwork;

    // The other peers' players that have arrived in this room scene.
    ObservedList<engine::Handle<PlayerHandler>> OtherPlayers;
    bool DisplayProfile = false;

    bool IsPlayerInstantiated() const { return _isPlayerInstantiated; }
    engine::Handle<PlayerHandler> LocalPlayer() const { return _localPlayer; }

    void SpawnPlayer();
    void LeaveRoomModal();
    void DisconnectAndExit();
    void ToggleFaces();

private:
    bool _isPlayerInstantiated = false;
    engine::Handle<PlayerHandler> _localPlayer;
};

}  // namespace vellumbra
