/*
 * Runs a user's stay in the room, from the first start signal to the return to the lobby. A placed
 * object or the switch to screen mode starts a pause, after which the room service makes the local
 * player at the camera's pose, subscribers are told and the other players are shown. Leaving goes
 * through the dialog to one guarded exit that loads the lobby, while a lost connection only opens
 * the dialog. The instance handle and the player event are shared through the device's state.
 */
#include "session/experience_manager.hpp"

#include "ar/ar_environment_manager.hpp"
#include "ar/basic_place_on_plane.hpp"
#include "players/player_handler.hpp"
#include "session/disconnect_explanation.hpp"
#include "session/modal_manager.hpp"
#include "telemetry/log_manager.hpp"

namespace vellumbra {

void ExperienceManager::OnCreate() {
    engine::Device& device = GetDevice();
    Shared& shared = device.State<Shared>();
    if (!shared.Instance) {
        shared.Instance = engine::Handle<ExperienceManager>(this);
    } else {
        // The duplicate still finishes its creation step; its subscriptions
        // and click action are tied to it and never run.
        Remove();
    }

    _cam = engine::Camera::Main(device);
    if (_leaveRoomButton) {
        _leaveAction = _leaveRoomButton->AddClickAction([this] { LeaveRoomModal(); }, this);
    }
    // Either signal can start the spawn, so both lead to the same method; the flag checked after
    // the pause keeps the result to one player.
    BasicPlaceOnPlane::OnPlacedObject(device).Subscribe<&ExperienceManager::SpawnPlayer>(this);
    AREnvironmentManager::OnScreenMode(device).Subscribe<&ExperienceManager::SpawnPlayer>(this);
    DisplayProfile = false;
    // A duplicate removed above still gets this far, so it has to be kept from registering for the
    // room's callbacks.
    if (!IsRemoved()) {
        device.Service<net::RoomService>().AddCallbacks(*this, *this);
    }
}

void ExperienceManager::OnDestroy() {
    engine::Device& device = GetDevice();
    if (_leaveRoomButton) {
        _leaveRoomButton->RemoveClickAction(_leaveAction);
    }
    BasicPlaceOnPlane::OnPlacedObject(device).Unsubscribe<&ExperienceManager::SpawnPlayer>(this);
    AREnvironmentManager::OnScreenMode(device).Unsubscribe<&ExperienceManager::SpawnPlayer>(this);
    device.Service<net::RoomService>().RemoveCallbacks(*this);
    Shared& shared = device.State<Shared>();
    // A removed component already reads as gone through every handle, so
    // Instance is empty exactly when it named this manager; only that one
    // takes the room's subscribers with it.
    if (!shared.Instance) {
        shared.Instance.Reset();
        shared.OnPlayerInstantiated.Clear();
    }
}

void ExperienceManager::SpawnPlayer() {
    StartRoutine(SpawnPlayerAfterPause());
}

engine::Routine ExperienceManager::SpawnPlayerAfterPause() {
    co_await engine::WaitSeconds{SPAWN_PAUSE_SECONDS};
    // Tested after the pause because several signals may each have a routine waiting. With signals
    // at 0 s and 0.4 s, the first routine creates the player at 1.0 s and the second finds the
    // flag set at 1.4 s. Nothing suspends between this test and setting the flag, so two routines
    // cannot both pass.
    if (_isPlayerInstantiated) {
        co_return;
    }
    engine::Device& device = GetDevice();
    // The camera may have been absent at creation or have gone since, so it is looked up again.
    if (!_cam) {
        _cam = engine::Camera::Main(device);
    }
    engine::Vector3 position{0.0f};
    engine::Quaternion rotation = engine::math::Identity();
    if (_cam) {
        position = _cam->Object().Position();
        rotation = _cam->Object().Rotation();
    } else {
        device.GetLog().Warning("No main camera: the local player is made at the origin");
    }
    engine::Handle<engine::SceneObject> player =
        device.Service<net::RoomService>().Instantiate(PLAYER_TEMPLATE, position, rotation, 0);
    if (!player) {
        // The service has logged why; a later start signal tries again.
        co_return;
    }
    _localPlayer = player->GetComponent<PlayerHandler>();
    // Set even if the new object carries no PlayerHandler, since the object exists and another
    // signal must not make a second one.
    _isPlayerInstantiated = true;

    Shared& shared = device.State<Shared>();
    // Raised after the handle and the flag are set, so subscribers can already use LocalPlayer()
    // and IsPlayerInstantiated().
    shared.OnPlayerInstantiated.Raise();

    // Kept until creation has succeeded: the early return above leaves both subscriptions in place
    // for another try.
    BasicPlaceOnPlane::OnPlacedObject(device).Unsubscribe<&ExperienceManager::SpawnPlayer>(this);
    AREnvironmentManager::OnScreenMode(device).Unsubscribe<&ExperienceManager::SpawnPlayer>(this);

    if (_localPlayer) {
        _localPlayer->ShowPlayer(0.0f);
    }
    for (const engine::Handle<PlayerHandler>& other : LivingOtherPlayers()) {
        other->ShowPlayer(SHOW_OTHERS_DELAY);
    }
}

// Returns a separate list, so a change to OtherPlayers during a caller's loop does not disturb
// that loop.
std::vector<engine::Handle<PlayerHandler>> ExperienceManager::LivingOtherPlayers() const {
    std::vector<engine::Handle<PlayerHandler>> living;
    living.reserve(OtherPlayers.Count());
    for (const engine::Handle<PlayerHandler>& player : OtherPlayers) {
        if (player) {
            living.push_back(player);
        }
    }
    return living;
}

void ExperienceManager::LeaveRoomModal() {
    engine::Device& device = GetDevice();
    engine::Handle<ModalManager> modal = ModalManager::Instance(device);
    if (!modal) {
        device.GetLog().Warning("No dialog in the room scene; leaving is not offered");
        return;
    }
    // Passing this manager as owner ties the action to its lifetime. The dialog drops the action
    // of an earlier request first, so asking twice still leaves one "YES" action.
    modal->TriggerModal("alert", "Are you sure you want to leave this room?", "YES",
                        [this] { DisconnectAndExit(); }, this);
}

void ExperienceManager::DisconnectAndExit() {
    // A second "YES" before the lobby has loaded must not leave twice.
    if (_isLeaving) {
        return;
    }
    _isLeaving = true;
    engine::Device& device = GetDevice();
    if (engine::Handle<LogManager> usage = LogManager::Instance(device)) {
        usage->SendLog("Leaving Room.");
    }
    net::RoomService& service = device.Service<net::RoomService>();
    if (service.IsConfigured()) {
        // A failed leave is only logged: the lobby is loaded either way, so the user is not held
        // in the room.
        if (engine::Status left = service.Client().LeaveRoom(true); !left) {
            device.GetLog().Warning("Leave room failed with reason {}", left.ErrorMessage());
        }
    }
    service.LoadScene(LOBBY_SCENE);
}

void ExperienceManager::ToggleFaces() {
    for (const engine::Handle<PlayerHandler>& other : LivingOtherPlayers()) {
        // All players get the same new value because the flag is flipped after the loop: from
        // false, each receives true and the flag then becomes true.
        other->SetFace(!DisplayProfile);
    }
    DisplayProfile = !DisplayProfile;
}

void ExperienceManager::OnDisconnected(net::DisconnectCause cause) {
    engine::Device& device = GetDevice();
    const char* causeName = net::DisconnectCauseName(cause);
    device.GetLog().Warning("Disconnected from server: {}", causeName);
    if (engine::Handle<ModalManager> modal = ModalManager::Instance(device)) {
        // The form with only a message changes neither the icon nor the main button. No scene is
        // loaded here; the text points the user to LEAVE.
        modal->TriggerModal(DisconnectDialogMessage(device, cause, DisconnectPlace::Room));
    }
}

}  // namespace vellumbra
