#pragma once

#include <string>

#include "modes/display_text_manager.hpp"
#include "modes/party_mode_manager.hpp"
#include "modes/player_word_game_handler.hpp"
#include "modes/room_environment_manager.hpp"
#include "modes/timer.hpp"
#include "modes/turn_manager.hpp"
#include "scenes/party_games.hpp"
#include "scenes/room_scene_parts.hpp"
#include "session/room_test_scene.hpp"

namespace vellumbra::testing {

// The room's content as the room scene builds it (modes, party games, the
// always-active timer) with the session, a camera and the mode buttons,
// in place of the small room of the session tests.
inline void RegisterPartyRoomScene(engine::Device& device) {
    device.Scenes().Register(1, "room", [](engine::World& world) {
        auto camera = world.CreateObject("Main Camera")->AddComponent<engine::Camera>();
        camera->MakeMain();
        camera->Object().SetPosition({0.0f, 1.4f, -2.0f});
        scenes::RoomContent content = scenes::BuildRoomContent(world);
        auto canvas = world.CreateObject("Canvas");
        scenes::BuildRoomModes(world, *canvas, content);
        auto voice = world.CreateObject("Voice")->AddComponent<voice::VoiceConnection>();
        auto session = world.CreateObject("Experience Manager")->AddComponent<ExperienceManager>();
        session->ReferenceObject = content.ReferenceObject;
        session->VoiceNetwork = voice;
    });
}

// Devices in one room with the party games: each enters, places the room and
// gets its player.
class PartyRoom : public RoomPeers {
public:
    PartyRoom() = default;
    explicit PartyRoom(net::ServerSettings settings) : RoomPeers(std::move(settings)) {}

    engine::Device& Add(const std::string& name, net::LinkConditions conditions = {}) {
        engine::Device& device = Net.Add(name, {}, {}, conditions);
        RegisterRoomTestScenes(device);
        RegisterPartyRoomScene(device);
        device.Scenes().Load(0);
        return device;
    }
    // Enters the room and waits for the local player.
    bool Join(engine::Device& device, const std::string& nickname,
              const std::string& room = "den") {
        return Enter(device, nickname, room) && Spawn(device);
    }

    static engine::Handle<RoomEnvironmentManager> Modes(engine::Device& device) {
        return RoomEnvironmentManager::Instance(device);
    }
    // Presses the mode button of `tag` on this device.
    static void PressMode(engine::Device& device, const std::string& tag) {
        auto modes = Modes(device);
        for (std::size_t i = 0; i < modes->ModeName.size(); ++i) {
            if (modes->ModeName[i] == tag) {
                modes->ToggleModeObjects(static_cast<int>(i));
                return;
            }
        }
        ADD_FAILURE() << "no mode " << tag;
    }
    template <class T>
    static engine::Handle<T> Find(engine::Device& device) {
        return device.GetWorld().FindComponent<T>(engine::Inactive::Include);
    }
    template <class T>
    static engine::Handle<T> FindOn(engine::Device& device, const std::string& objectName) {
        for (const auto& component :
             device.GetWorld().FindComponents<T>(engine::Inactive::Include)) {
            if (component->Object().Name() == objectName) {
                return component;
            }
        }
        return {};
    }
    // The player of peer `owner` on `device`, as its word-game handler.
    static engine::Handle<PlayerWordGameHandler> WordsOf(engine::Device& device,
                                                         std::int32_t owner) {
        auto player = PlayerOwnedBy(device, owner);
        return player ? player->Object().GetComponent<PlayerWordGameHandler>()
                      : engine::Handle<PlayerWordGameHandler>();
    }
    static engine::Handle<PlayerPartyHandler> HatOf(engine::Device& device, std::int32_t owner) {
        auto player = PlayerOwnedBy(device, owner);
        return player ? player->Object().GetComponent<PlayerPartyHandler>()
                      : engine::Handle<PlayerPartyHandler>();
    }
};

}  // namespace vellumbra::testing
