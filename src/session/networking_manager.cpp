#include "session/networking_manager.hpp"

#include "session/disconnect_explanation.hpp"
#include "session/modal_manager.hpp"
#include "session/player_data.hpp"

namespace vellumbra {

void NetworkingManager::OnCreate() {
    engine::Device& device = GetDevice();
    engine::Log& log = device.GetLog();
    Shared& shared = device.State<Shared>();
    if (!shared.Instance) {
        shared.Instance = engine::Handle<NetworkingManager>(this);
    } else {
        // The duplicate still finishes its creation step, but hears no
        // notification: its callbacks are tied to it.
        Remove();
    }

    log.Info("Trying to connect to server");
    RoomNames.clear();

    net::RoomService& service = Service();
    // Every connection this lobby opens names the build's version, whatever
    // the service was configured with.
    if (service.IsConfigured()) {
        service.Client().SetGameVersion(PlayerData::GameVersion());
    }

    _roomOptions = net::RoomOptions{};
    _roomOptions.ClearOnFinalLeave = true;
    if (!device.IsDevelopmentEditor()) {
        _roomOptions.EmptyRoomLifetimeMs = ROOM_LIFETIME_MS;
        _roomOptions.InactivePeerLifetimeMs = ROOM_LIFETIME_MS;
    }

    if (!IsRemoved()) {
        service.AddCallbacks(*this, *this);
    }
    if (!service.IsConfigured()) {
        log.Warning("Room service is not configured; not connecting");
        return;
    }
    // Connecting counts as connected here: a duplicate made while the first
    // manager's connection is under way must not start another. A reloaded
    // lobby enters the lobby on the next connected notification.
    if (service.Client().State() != net::ClientState::Disconnected) {
        return;
    }
    if (engine::Status connected = service.Connect(); !connected) {
        log.Warning("Could not connect to server: {}", connected.ErrorMessage());
    }
}

void NetworkingManager::OnDestroy() {
    Shared& shared = GetDevice().State<Shared>();
    // A removed component already reads as gone through every handle, so
    // Instance is empty exactly when it named this manager; only that one
    // takes the lobby's subscribers with it.
    if (!shared.Instance) {
        shared.Instance.Reset();
        shared.RoomListUpdated.Clear();
    }
    Service().RemoveCallbacks(*this);
}

net::RoomService& NetworkingManager::Service() const {
    return GetDevice().Service<net::RoomService>();
}

std::string NetworkingManager::Nickname(engine::Device& device) {
    return PlayerData::Of(device).Name + "_" + device.GetSettings().GetString("avatar");
}

void NetworkingManager::CreateRoom() {
    net::RoomService& service = Service();
    if (!service.IsConfigured()) {
        GetDevice().GetLog().Warning("Create Room failed with reason {}",
                                     "The room service is not configured.");
        return;
    }
    // A refusal, also when not connected, comes back as OnCreateFailed.
    (void)service.Client().CreateRoom(PlayerData::Of(GetDevice()).RoomName, _roomOptions);
}

void NetworkingManager::JoinRoom() {
    net::RoomService& service = Service();
    if (!service.IsConfigured()) {
        GetDevice().GetLog().Warning("Join room failed with reason {}",
                                     "The room service is not configured.");
        return;
    }
    // A refusal, also when not connected, comes back as OnJoinFailed.
    (void)service.Client().JoinRoom(PlayerData::Of(GetDevice()).RoomName);
}

bool NetworkingManager::Reconnect() {
    engine::Log& log = GetDevice().GetLog();
    net::RoomService& service = Service();
    if (!service.IsConfigured()) {
        log.Warning("Room service is not configured; not connecting");
        return false;
    }
    if (service.Client().State() != net::ClientState::Disconnected) {
        log.Warning("Not reconnecting: a connection is open or under way");
        return false;
    }
    log.Info("Trying to connect to server");
    // The service may have been given a new client since the lobby tagged one.
    service.Client().SetGameVersion(PlayerData::GameVersion());
    if (engine::Status connected = service.Connect(); !connected) {
        log.Warning("Could not connect to server: {}", connected.ErrorMessage());
        return false;
    }
    return true;
}

void NetworkingManager::OnConnected() {
    GetDevice().GetLog().Info("Connected to server");
    // A refusal comes back as a notification the client logs.
    (void)Service().Client().EnterLobby();
}

void NetworkingManager::OnLobbyEntered() {
    GetDevice().GetLog().Info("Joined Lobby");
}

void NetworkingManager::OnRoomListChanged(const std::vector<net::RoomListing>& rooms) {
    RoomNames.clear();
    for (const net::RoomListing& room : rooms) {
        if (room.Listed) {
            RoomNames.push_back(room.Name);
        }
    }
    GetDevice().GetLog().Info("Room List updated");
    GetDevice().State<Shared>().RoomListUpdated.Raise();
}

void NetworkingManager::OnRoomCreated() {
    GetDevice().GetLog().Info("Room Created");
}

void NetworkingManager::OnCreateFailed(net::RefusalCode, const std::string& message) {
    GetDevice().GetLog().Warning("Create Room failed with reason {}", message);
}

void NetworkingManager::OnJoined() {
    engine::Device& device = GetDevice();
    device.GetLog().Info("Joined Room");
    net::RoomService& service = Service();
    // Built now, not when the request was made: the avatar may have changed
    // while the join was under way.
    service.Client().SetNickname(Nickname(device));
    service.LoadScene(ROOM_SCENE);
}

void NetworkingManager::OnJoinFailed(net::RefusalCode, const std::string& message) {
    GetDevice().GetLog().Warning("Join room failed with reason {}", message);
}

void NetworkingManager::OnDisconnected(net::DisconnectCause cause) {
    engine::Device& device = GetDevice();
    const char* causeName = net::DisconnectCauseName(cause);
    device.GetLog().Warning("Disconnected from server: {}", causeName);
    if (engine::Handle<ModalManager> modal = ModalManager::Instance(device)) {
        modal->TriggerModal(DisconnectDialogMessage(device, cause, DisconnectPlace::Lobby));
    }
}

}  // namespace vellumbra
