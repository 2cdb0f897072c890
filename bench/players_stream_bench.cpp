// Cost of the networked player on the receiving side: one device's frame with
// 32 remote players whose poses arrive every frame (reading the streams,
// smoothing, the rest of the frame), and one player's state-stream write and
// read on their own. The sending device and the in-process network run with
// the timer paused.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine.hpp"
#include "platform/room.hpp"
#include "players/player_handler.hpp"
#include "scenes/avatar_player_template.hpp"
#include "session/experience_manager.hpp"
#include "stream_bench_support.hpp"
#include "vellumbra/net/transport/local_network.hpp"

namespace {

using namespace vellumbra;

constexpr double FRAME = 0.01;
constexpr int REMOTE_PLAYERS = 32;

std::unique_ptr<engine::Device> MakeDevice(const std::string& name) {
    engine::DeviceProfile profile;
    profile.Name = name;
    profile.LogToConsole = false;
    profile.DataFolder = std::filesystem::temp_directory_path() /
                         ("vellumbra-bench-" + name + "-" + std::to_string(::getpid()));
    auto device = std::make_unique<engine::Device>(profile);
    device->Scenes().Register(1, "room", [](engine::World& world) {
        world.CreateObject("Main Camera")->AddComponent<engine::Camera>()->MakeMain();
        auto reference = world.CreateObject("ReferenceObject");
        reference->SetPositionAndRotation({2, 0, 1}, engine::math::Euler(0, 40, 0));
        world.CreateObject("Experience Manager")->AddComponent<ExperienceManager>()->ReferenceObject = reference;
    });
    scenes::RegisterAvatarPlayerTemplate(*device);
    return device;
}

// Two devices in one room: the sender owns every player, the receiver sees
// them as remote players.
struct Room {
    net::LocalNetwork network{bench::GenerousServerSettings()};
    std::unique_ptr<engine::Device> sender = MakeDevice("sender");
    std::unique_ptr<engine::Device> receiver = MakeDevice("receiver");

    explicit Room(std::uint32_t sendRateHz) {
        net::ClientSettings settings;
        settings.SendRateHz = sendRateHz;
        for (engine::Device* device : {sender.get(), receiver.get()}) {
            device->Service<net::RoomService>().Configure(settings, network.CreateLink());
            (void)device->Service<net::RoomService>().Connect();
        }
        Until([&] { return Client(*sender).IsConnected() && Client(*receiver).IsConnected(); });
        (void)Client(*sender).CreateRoom("bench", net::RoomOptions{});
        Until([&] { return Client(*sender).IsInRoom(); });
        (void)Client(*receiver).JoinRoom("bench");
        Until([&] { return Client(*receiver).IsInRoom(); });
        for (engine::Device* device : {sender.get(), receiver.get()}) {
            device->Service<net::RoomService>().LoadScene(1);
        }
        Frame();
        Frame();
    }

    static net::RoomClient& Client(engine::Device& device) { return device.Service<net::RoomService>().Client(); }

    void Frame() {
        sender->StepFrame(FRAME);
        receiver->StepFrame(FRAME);
        network.Step(sender->Service<net::RoomService>().NowMs());
    }
    template <class F>
    void Until(F done) {
        for (int i = 0; i < 1000 && !done(); ++i) {
            Frame();
        }
    }
};

// Arg: stream writes per second (10, the service's default; 100, one per frame).
void BM_FrameWith32RemotePlayersStreaming(benchmark::State& state) {
    Room room(static_cast<std::uint32_t>(state.range(0)));
    for (int i = 0; i < REMOTE_PLAYERS; ++i) {
        room.sender->Service<net::RoomService>().Instantiate(
            scenes::AVATAR_PLAYER_TEMPLATE, {static_cast<float>(i), 1.5f, 0}, engine::math::Identity());
    }
    room.Until([&] {
        return room.receiver->GetWorld().FindComponents<PlayerHandler>().size() ==
               static_cast<std::size_t>(REMOTE_PLAYERS);
    });
    auto remote = room.receiver->GetWorld().FindComponents<PlayerHandler>();
    if (remote.size() != static_cast<std::size_t>(REMOTE_PLAYERS)) {
        state.SkipWithError("the remote players did not arrive");
        return;
    }
    auto camera = engine::Camera::Main(*room.sender);
    const engine::Vector3 before = remote.front()->TargetPosition();
    float t = 0.0f;
    for (auto _ : state) {
        state.PauseTiming();
        // The sender's players ride on its camera: moving it changes every pose.
        t += 0.01f;
        camera->Object().SetPositionAndRotation({std::sin(t), 1.5f, std::cos(t)}, engine::math::Euler(0, t * 50, 0));
        room.sender->StepFrame(FRAME);
        room.network.Step(room.sender->Service<net::RoomService>().NowMs());
        state.ResumeTiming();
        room.receiver->StepFrame(FRAME);
    }
    // The first short runs may end before the first write at 10 a second.
    if (!remote.front() || (state.iterations() >= 100 && remote.front()->TargetPosition() == before)) {
        state.SkipWithError("the remote players stopped streaming");
    }
    state.counters["per_player"] = benchmark::Counter(
        REMOTE_PLAYERS, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FrameWith32RemotePlayersStreaming)->Arg(10)->Arg(100);

// One player, written as its owner writes it and read as a receiver reads it.
struct LonePlayer {
    std::unique_ptr<engine::Device> device = MakeDevice("lone");
    engine::Handle<PlayerHandler> player;

    LonePlayer() {
        device->Scenes().Load(1);
        player = device->Templates()
                     .Instantiate(scenes::AVATAR_PLAYER_TEMPLATE, {1, 1.5f, 2}, engine::math::Euler(0, 30, 0))
                     ->GetComponent<PlayerHandler>();
        device->StepFrame(FRAME);
    }
};

void BM_PlayerStreamWrite(benchmark::State& state) {
    LonePlayer lone;
    bench::TimeStreamWrite(state, *lone.player, 2);
}
BENCHMARK(BM_PlayerStreamWrite);

void BM_PlayerStreamRead(benchmark::State& state) {
    LonePlayer lone;
    bench::TimeStreamRead(state, *lone.player, [&] { return lone.player->TargetPosition(); });
}
BENCHMARK(BM_PlayerStreamRead);

}  // namespace
