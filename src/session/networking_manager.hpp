#pragma once

#include <string>
#include <vector>

#include "platform/engine.hpp"
#include "platform/room.hpp"

namespace vellumbra {

// The lobby's connection to the room service: connects with the service's
// configured settings, enters the default lobby on every connected
// notification, keeps the names of the listed rooms, creates or joins the room
// named in the player's record and, once inside, publishes the local nickname
// (display name, "_", avatar digits) and loads the room scene. The first
// manager created claims Instance(); a later one removes itself after its
// creation step, and never starts a second connection.
class NetworkingManager : public engine::Component, public net::RoomListener {
public:
    static constexpr int ROOM_SCENE = 1;
    // Both lifetimes of created rooms outside the development editor.
    static constexpr std::uint32_t ROOM_LIFETIME_MS = 3600;

    // Where the device keeps the lobby's manager and its class-level event.
    struct Shared {
        engine::Handle<NetworkingManager> Instance;
        // Raised, immediately, after every refill of RoomNames. Dropped with
        // all its subscribers when the registered manager is destroyed.
        engine::Event<> RoomListUpdated;
    };
    // The manager of the current lobby scene; empty outside the lobby.
    static engine::Handle<NetworkingManager> Instance(engine::Device& device) {
        return device.State<Shared>().Instance;
    }
    static engine::Event<>& RoomListUpdated(engine::Device& device) {
        return device.State<Shared>().RoomListUpdated;
    }

    // Names of the rooms listed in the lobby, in the order of the last room
    // list; empty until the first one arrives.
    std::vector<std::string> RoomNames;

    // Asks to create the room named PlayerData's RoomName with this client's
    // room options. A refusal arrives as a notification and is logged as a
    // warning.
    void CreateRoom();
    // Asks to join the room named PlayerData's RoomName; a refusal is logged
    // as a warning.
    void JoinRoom();

    // Connects again after the connection failed or was lost; only ever on
    // the user's request (RECONNECT), never by itself. False, with a warning,
    // while a connection is open or under way, or when no service is set up.
    bool Reconnect();

    // The options every room this manager creates gets; built at creation.
    const net::RoomOptions& RoomOptions() const { return _roomOptions; }

    // The nickname published to the room: display name, "_", then the stored
    // "avatar" string as it is now.
    static std::string Nickname(engine::Device& device);

protected:
    void OnCreate() override;
    void OnDestroy() override;

private:
    // Room notifications.
    void OnConnected() override;
    void OnLobbyEntered() override;
    void OnRoomListChanged(const std::vector<net::RoomListing>& rooms) override;
    void OnRoomCreated() override;
    void OnCreateFailed(net::RefusalCode code, const std::string& message) override;
    void OnJoined() override;
    void OnJoinFailed(net::RefusalCode code, const std::string& message) override;
    void OnDisconnected(net::DisconnectCause cause) override;

    net::RoomService& Service() const;

    net::RoomOptions _roomOptions;
};

}  // namespace vellumbra
