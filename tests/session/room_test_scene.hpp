#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ar/ar_environment_manager.hpp"
#include "platform/engine.hpp"
#include "platform/room.hpp"
#include "platform/voice.hpp"
#include "players/player_handler.hpp"
#include "scenes/avatar_player_template.hpp"
#include "session/experience_manager.hpp"
#include "session/modal_manager.hpp"
#include "session/player_data.hpp"
#include "session/room_info_handler.hpp"
#include "support/room_devices.hpp"
#include "ui/test_panels.hpp"

namespace vellumbra::testing {

// The lobby of the room tests: loads the room scene through the room service
// when the join completes, as the lobby's connection does.
class RoomSceneLoader : public engine::Component, public net::RoomListener {
protected:
    void OnCreate() override { GetDevice().Service<net::RoomService>().AddCallbacks(*this, *this); }
    void OnDestroy() override { GetDevice().Service<net::RoomService>().RemoveCallbacks(*this); }
    void OnJoined() override { GetDevice().Service<net::RoomService>().LoadScene(1); }
};

// What the room scene of the tests holds: the main camera, the reference
// object, the voice connection, the session with its leave button, the
// dialog, and the head count label.
struct RoomScene {
    engine::Handle<engine::Camera> Camera;
    engine::Handle<engine::SceneObject> Reference;
    engine::Handle<voice::VoiceConnection> Voice;
    engine::Handle<ExperienceManager> Session;
    engine::Handle<engine::Button> LeaveButton;
    engine::Handle<ModalManager> Dialog;
    engine::Handle<engine::Button> DialogYes;
    engine::Handle<engine::Button> DialogClose;
    engine::Handle<engine::Label> DialogMessage;
    engine::Handle<engine::Label> RoomInfo;

    static RoomScene Find(engine::Device& device) {
        engine::World& world = device.GetWorld();
        RoomScene scene;
        scene.Camera = world.FindComponent<engine::Camera>();
        if (engine::SceneObject* reference = world.FindObject("ReferenceObject")) {
            scene.Reference = reference->Self();
        }
        scene.Voice = world.FindComponent<voice::VoiceConnection>();
        scene.Session = ExperienceManager::Instance(device);
        scene.Dialog = ModalManager::Instance(device);
        if (scene.Session) {
            scene.LeaveButton = scene.Session->_leaveRoomButton;
        }
        if (scene.Dialog) {
            scene.DialogYes = scene.Dialog->_mainAction;
            scene.DialogClose = scene.Dialog->_defaultAction;
            scene.DialogMessage = scene.Dialog->_message;
        }
        if (auto info = world.FindComponent<RoomInfoHandler>()) {
            scene.RoomInfo = info->Object().GetComponent<engine::Label>();
        }
        return scene;
    }
};

// Registers the lobby (0), the small room scene (1) and the "AvatarPlayer"
// template on `device`. `decorate`, when given, runs on every new player
// object while it is being built.
inline void RegisterRoomTestScenes(engine::Device& device,
                                   std::function<void(engine::SceneObject&)> decorate = {}) {
    device.Scenes().Register(0, "lobby", [](engine::World& world) {
        world.CreateObject("Connection")->AddComponent<RoomSceneLoader>();
    });
    device.Scenes().Register(1, "room", [](engine::World& world) {
        using engine::Vector2;
        auto camera = world.CreateObject("Main Camera")->AddComponent<engine::Camera>();
        camera->MakeMain();
        world.CreateObject("ReferenceObject");
        auto voice = world.CreateObject("Voice")->AddComponent<voice::VoiceConnection>();
        auto leave = CreateButton(world, "Leave Button", nullptr, Vector2(0.0f), Vector2(100.0f), "Leave");

        TestPanel panel = CreatePanel(world, "DialogPanel", nullptr, 0.0f, false);
        auto message = engine::CreateUiObject(world, "Message", panel.Object.Get(), Vector2(0.0f, 300.0f),
                                              Vector2(300.0f, 50.0f))
                           ->Object()
                           .AddComponent<engine::Label>();
        auto yes = CreateButton(world, "Main", panel.Object.Get(), Vector2(0.0f, 200.0f), Vector2(100.0f), "Main");
        auto close = CreateButton(world, "Close", panel.Object.Get(), Vector2(200.0f, 200.0f), Vector2(100.0f),
                                  "Close");
        auto modal = world.CreateObject("Dialog")->AddComponent<ModalManager>();
        modal->_modal = panel.Object;
        modal->_message = message;
        modal->_mainAction = yes;
        modal->_defaultAction = close;

        auto session = world.CreateObject("Experience Manager")->AddComponent<ExperienceManager>();
        session->ReferenceObject = world.FindObject("ReferenceObject")->Self();
        session->VoiceNetwork = voice;
        session->_leaveRoomButton = leave;

        auto info = engine::CreateUiObject(world, "Room Info", nullptr, Vector2(0.0f), Vector2(200.0f, 60.0f));
        info->Object().AddComponent<engine::Label>();
        info->Object().AddComponent<RoomInfoHandler>();
    });
    device.Templates().Register(scenes::AVATAR_PLAYER_TEMPLATE,
                                [decorate](engine::World& world, engine::SceneObject* parent) {
                                    auto root = scenes::BuildAvatarPlayer(world, parent);
                                    if (decorate) {
                                        decorate(*root);
                                    }
                                    return root;
                                });
}

// A room of several devices over the in-process network, each entering with
// its own nickname and waiting in the room scene until told to place the room.
class RoomPeers {
public:
    static net::RoomOptions Options() {
        net::RoomOptions options;
        options.ClearOnFinalLeave = true;
        options.EmptyRoomLifetimeMs = 3600;
        options.InactivePeerLifetimeMs = 3600;
        return options;
    }

    RoomPeers() = default;
    explicit RoomPeers(net::ServerSettings settings) : Net(std::move(settings)) {}

    RoomDevices Net;

    engine::Device& Add(const std::string& name, std::function<void(engine::SceneObject&)> decorate = {},
                        net::LinkConditions conditions = {}) {
        engine::Device& device = Net.Add(name, {}, {}, conditions);
        RegisterRoomTestScenes(device, std::move(decorate));
        device.Scenes().Load(0);
        return device;
    }

    // Connects, creates or joins `room` with `nickname`, and waits until the
    // room scene has started.
    bool Enter(engine::Device& device, const std::string& nickname, const std::string& room = "den") {
        net::RoomService& service = RoomDevices::Service(device);
        if (!service.Connect()) {
            return false;
        }
        if (!Net.RunUntil([&] { return service.Client().State() == net::ClientState::Connected; })) {
            return false;
        }
        service.Client().SetNickname(nickname);
        const bool create = _rooms.insert(room).second;
        if (!(create ? service.Client().CreateRoom(room, Options()) : service.Client().JoinRoom(room))) {
            return false;
        }
        if (!Net.RunUntil([&] { return device.Scenes().ActiveSceneIndex() == 1; })) {
            return false;
        }
        Net.Run(2);
        return true;
    }

    // The room stands ready: the screen-mode signal the session waits for.
    static void PlaceRoom(engine::Device& device) { AREnvironmentManager::OnScreenMode(device).Raise(); }

    // Places the room and waits until the local player exists.
    bool Spawn(engine::Device& device) {
        PlaceRoom(device);
        return Net.RunUntil([&] {
            auto session = ExperienceManager::Instance(device);
            return session && session->IsPlayerInstantiated();
        });
    }

    // The player on `device` whose owner is peer `owner`.
    static engine::Handle<PlayerHandler> PlayerOwnedBy(engine::Device& device, std::int32_t owner) {
        for (const auto& player : device.GetWorld().FindComponents<PlayerHandler>(engine::Inactive::Include)) {
            auto networked = player->Object().GetComponent<net::NetworkedObject>();
            if (networked && networked->Owner() == owner) {
                return player;
            }
        }
        return {};
    }
    static std::int32_t PeerOf(engine::Device& device) {
        return RoomDevices::Service(device).Client().LocalPeer();
    }

private:
    std::set<std::string> _rooms;
};

// Whether everything the player draws is switched on (or, for false, off).
inline bool IsDrawn(const PlayerHandler& player) {
    for (const auto& renderer : player.Renderers()) {
        if (renderer && !renderer->IsEnabled()) {
            return false;
        }
    }
    return !player.Renderers().empty();
}
inline bool IsHidden(const PlayerHandler& player) {
    for (const auto& renderer : player.Renderers()) {
        if (renderer && renderer->IsEnabled()) {
            return false;
        }
    }
    return true;
}

}  // namespace vellumbra::testing
