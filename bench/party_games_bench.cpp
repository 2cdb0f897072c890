// Cost of the party games: a mode switch on a device showing 32 remote
// players (every hat and word-game handler answers the mode change), a later
// joiner's replay of a room cache that an hour of typing compacted, and the
// bottle's state-stream write and read.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "modes/party_mode_manager.hpp"
#include "modes/room_environment_manager.hpp"
#include "modes/turn_manager.hpp"
#include "platform/engine.hpp"
#include "platform/room.hpp"
#include "scenes/avatar_player_template.hpp"
#include "scenes/party_games.hpp"
#include "scenes/room_scene_parts.hpp"
#include "session/experience_manager.hpp"
#include "stream_bench_support.hpp"
#include "vellumbra/net/transport/local_network.hpp"

namespace {

using namespace vellumbra;

constexpr double FRAME = 0.01;
constexpr int REMOTE_PLAYERS = 32;

// The lobby: loads the room scene when the join completes, as the lobby's
// connection does, so the room's messages wait for it.
class JoinLoader : public engine::Component, public net::RoomListener {
protected:
    void OnCreate() override { GetDevice().Service<net::RoomService>().AddCallbacks(*this, *this); }
    void OnDestroy() override { GetDevice().Service<net::RoomService>().RemoveCallbacks(*this); }
    void OnJoined() override { GetDevice().Service<net::RoomService>().LoadScene(1); }
};

// A device whose room scene holds the room's content with its modes and the
// party games, and the session with the room's reference object.
std::unique_ptr<engine::Device> MakeDevice(const std::string& name) {
    engine::DeviceProfile profile;
    profile.Name = name;
    profile.LogToConsole = false;
    profile.DataFolder = std::filesystem::temp_directory_path() /
                         ("vellumbra-bench-" + name + "-" + std::to_string(::getpid()));
    auto device = std::make_unique<engine::Device>(profile);
    device->Scenes().Register(0, "lobby", [](engine::World& world) {
        world.CreateObject("Connection")->AddComponent<JoinLoader>();
    });
    device->Scenes().Register(1, "room", [](engine::World& world) {
        world.CreateObject("Main Camera")->AddComponent<engine::Camera>()->MakeMain();
        scenes::RoomContent content = scenes::BuildRoomContent(world);
        auto canvas = world.CreateObject("Canvas");
        scenes::BuildRoomModes(world, *canvas, content);
        world.CreateObject("Experience Manager")
            ->AddComponent<ExperienceManager>()
            ->ReferenceObject = content.ReferenceObject;
    });
    scenes::RegisterAvatarPlayerTemplate(*device);
    return device;
}

std::size_t ModeIndex(engine::Device& device, const std::string& tag) {
    auto modes = RoomEnvironmentManager::Instance(device);
    for (std::size_t i = 0; i < modes->ModeName.size(); ++i) {
        if (modes->ModeName[i] == tag) {
            return i;
        }
    }
    return 0;
}

// Each iteration switches the party mode on or off: 32 hats and 32 word-game
// handlers answer, and the mode objects change.
void BM_ModeSwitchWith32RemotePlayers(benchmark::State& state) {
    auto device = MakeDevice("modes");
    device->Scenes().Load(1);
    device->StepFrame(FRAME);
    for (int i = 0; i < REMOTE_PLAYERS; ++i) {
        device->Templates().Instantiate(scenes::AVATAR_PLAYER_TEMPLATE,
                                        {static_cast<float>(i), 1.5f, 0}, engine::math::Identity());
    }
    device->StepFrame(FRAME);
    device->StepFrame(FRAME);
    auto modes = RoomEnvironmentManager::Instance(*device);
    const int party = static_cast<int>(ModeIndex(*device, "party"));
    for (auto _ : state) {
        modes->ToggleModeObjects(party);
    }
    if (device->GetWorld().FindComponents<PlayerPartyHandler>(engine::Inactive::Include).size() !=
        static_cast<std::size_t>(REMOTE_PLAYERS)) {
        state.SkipWithError("the players are missing");
    }
}
BENCHMARK(BM_ModeSwitchWith32RemotePlayers);

// Four typists in one room, who typed 10,000 label keystrokes and pressed the
// flame 1,000 times between them.
struct TypedRoom {
    // Joiners wait connected in the lobby from the start: the in-process
    // network runs on one clock, so every device's clock starts together.
    static constexpr int JOINERS = 16;

    net::LocalNetwork network{bench::GenerousServerSettings()};
    std::vector<std::unique_ptr<engine::Device>> typists;
    std::vector<std::unique_ptr<engine::Device>> joiners;
    std::size_t uncompactedBytes = 0;

    static net::RoomClient& Client(engine::Device& device) {
        return device.Service<net::RoomService>().Client();
    }

    TypedRoom() {
        for (int i = 0; i < JOINERS; ++i) {
            joiners.push_back(MakeDevice("joiner" + std::to_string(i)));
        }
        for (int i = 0; i < 4; ++i) {
            typists.push_back(MakeDevice("typist" + std::to_string(i)));
        }
        for (auto& joiner : joiners) {
            joiner->Scenes().Load(0);
            joiner->Service<net::RoomService>().Configure({}, network.CreateLink());
            (void)joiner->Service<net::RoomService>().Connect();
        }
        for (auto& typist : typists) {
            Enter(*typist);
        }
        for (int press = 0; press < 1000; ++press) {
            Party(*typists[press % 4])->ToggleFlame();
            Count("ToggleFlameRPC", net::Value(true));
            for (int key = 0; key < 10; ++key) {
                std::string text = std::to_string(press * 10 + key);
                Count("LabelTextRPC", net::Value(text));
                Party(*typists[(press + key) % 4])->_labelInput->SetText(std::move(text));
            }
            Frame();
        }
        // The last keystroke alone, once the others have landed, so every
        // typist ends with it.
        for (int i = 0; i < 20; ++i) {
            Frame();
        }
        Count("LabelTextRPC", net::Value("last"));
        Party(*typists[1])->_labelInput->SetText("last");
        for (int i = 0; i < 20; ++i) {
            Frame();
        }
    }
    // What the call would have held in a cache without replacement groups.
    void Count(const std::string& method, net::Value argument) {
        uncompactedBytes +=
            net::Encode(net::ServerMessage(net::CallArrived{
                            2, scenes::PARTY_MODE_SCENE_ID, method, {std::move(argument)}}))
                .size();
    }
    static engine::Handle<PartyModeManager> Party(engine::Device& device) {
        return device.GetWorld().FindComponent<PartyModeManager>(engine::Inactive::Include);
    }
    void Frame() {
        for (auto& device : typists) {
            device->StepFrame(FRAME);
        }
        for (auto& device : joiners) {
            if (device) {
                device->StepFrame(FRAME);
            }
        }
        network.Step(typists.front()->Service<net::RoomService>().NowMs());
    }
    void Enter(engine::Device& device) {
        device.Scenes().Load(0);
        device.Service<net::RoomService>().Configure({}, network.CreateLink());
        (void)device.Service<net::RoomService>().Connect();
        Until([&] { return Client(device).IsConnected(); });
        if (&device == typists.front().get()) {
            (void)Client(device).CreateRoom("bench", net::RoomOptions{});
        } else {
            (void)Client(device).JoinRoom("bench");
        }
        Until([&] { return device.Scenes().ActiveSceneIndex() == 1; });
    }
    template <class F>
    void Until(F done) {
        for (int i = 0; i < 1000 && !done(); ++i) {
            Frame();
        }
    }
};

// Each iteration: a device waiting connected in the lobby joins the typed
// room and takes the replayed cache up to the last text, frame by frame with
// the typists' devices (their frames are timed too).
void BM_JoinerReplaysTheCompactedCache(benchmark::State& state) {
    TypedRoom room;
    const std::string last = "last";
    int next = 0;
    for (auto _ : state) {
        if (next == TypedRoom::JOINERS) {
            state.SkipWithError("more iterations than waiting joiners");
            break;
        }
        engine::Device& device = *room.joiners[static_cast<std::size_t>(next++)];
        (void)TypedRoom::Client(device).JoinRoom("bench");
        room.Until([&] {
            auto party = TypedRoom::Party(device);
            return party && party->_labelInput->Text() == last;
        });
        state.PauseTiming();
        auto party = TypedRoom::Party(device);
        if (!party || party->_labelInput->Text() != last) {
            state.SkipWithError("the joiner did not end with the last text");
            break;
        }
        // Gone again, so the next joiner finds the same room.
        (void)TypedRoom::Client(device).LeaveRoom(false);
        room.Until([&] { return !TypedRoom::Client(device).IsInRoom(); });
        room.joiners[static_cast<std::size_t>(next - 1)].reset();
        state.ResumeTiming();
    }
    state.counters["cache_bytes"] = static_cast<double>(room.network.Server().CacheBytes("bench"));
    state.counters["uncompacted_bytes"] = static_cast<double>(room.uncompactedBytes);
}
BENCHMARK(BM_JoinerReplaysTheCompactedCache)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(TypedRoom::JOINERS);

// The bottle, written as its controller writes it and read as a peer reads it.
struct LoneBottle {
    std::unique_ptr<engine::Device> device = MakeDevice("bottle");
    engine::Handle<TurnManager> turns;

    LoneBottle() {
        device->Scenes().Load(1);
        device->StepFrame(FRAME);
        turns = device->GetWorld().FindComponent<TurnManager>(engine::Inactive::Include);
        turns->_spinObject->SetRotation(engine::math::Euler(0, 30, 0));
    }
};

void BM_BottleStreamWrite(benchmark::State& state) {
    LoneBottle lone;
    bench::TimeStreamWrite(state, *lone.turns, 2);
}
BENCHMARK(BM_BottleStreamWrite);

void BM_BottleStreamRead(benchmark::State& state) {
    LoneBottle lone;
    bench::TimeStreamRead(state, *lone.turns, [&] { return lone.turns->_spinObject->Rotation(); });
}
BENCHMARK(BM_BottleStreamRead);

}  // namespace
