#pragma once

#include <functional>
#include <vector>

#include "platform/engine.hpp"
#include "platform/room.hpp"
#include "platform/voice.hpp"
#include "session/observed_list.hpp"

namespace vellumbra {

class PlayerHandler;

// The coordinator of the room scene: once the room has a place in the user's
// world it creates the local networked player, keeps the list of the other
// peers' players, owns the reference pose that every shared position is
// expressed against, switches the players' faces and takes the user back to the
// lobby on request.
//
// The first manager created claims Instance(); a later one removes itself (its
// creation step still runs, but it spawns nothing and hears nothing).
class ExperienceManager : public engine::Component, public net::RoomListener {
public:
    static constexpr int LOBBY_SCENE = 0;
    static constexpr const char* PLAYER_TEMPLATE = "AvatarPlayer";
    // Seconds between the first start signal and the local player's creation.
    static constexpr double SPAWN_PAUSE_SECONDS = 1.0;
    // Seconds after which the other players are shown once the local one exists.
    static constexpr float SHOW_OTHERS_DELAY = 0.1f;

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

    // Starts the pause after which the local player is created; a signal
    // during the pause, or after the creation, makes no second player.
    void SpawnPlayer();
    // Asks the user to confirm leaving, through the scene's dialog.
    void LeaveRoomModal();
    // Sends the usage record "Leaving Room.", leaves the room (kept as an
    // inactive peer for the room's lifetime) and loads the lobby. Runs once;
    // later calls do nothing.
    void DisconnectAndExit();
    // Shows or hides the other players' faces, then inverts DisplayProfile.
    void ToggleFaces();

    bool IsLeaving() const { return _isLeaving; }

protected:
    void OnCreate() override;
    void OnDestroy() override;

private:
    engine::Routine SpawnPlayerAfterPause();
    void OnDisconnected(net::DisconnectCause cause) override;
    // The other players whose objects still exist, in list order: a player
    // whose object went this frame is still listed until its removal is applied.
    std::vector<engine::Handle<PlayerHandler>> LivingOtherPlayers() const;

    bool _isPlayerInstantiated = false;
    bool _isLeaving = false;
    engine::Handle<PlayerHandler> _localPlayer;
    engine::Handle<engine::Camera> _cam;
    engine::SubscriptionId _leaveAction;
};

}  // namespace vellumbra
