// The block tower: a physics step with its 54 blocks settled and asleep, and
// while it collapses; the size of one tower update on the wire; and a frame
// of the controlling and of a receiving device with both sets (86 pieces)
// streaming.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "modes/serialized_game_handler.hpp"
#include "objects/serialized_objects.hpp"
#include "platform/engine.hpp"
#include "platform/room.hpp"
#include "scenes/table_games_content.hpp"
#include "session/experience_manager.hpp"
#include "stream_bench_support.hpp"
#include "vellumbra/net/protocol.hpp"

namespace {

using namespace vellumbra;
using engine::Vector3;

// The name and the process id both go into the data folder's path, so the controller and receiver
// of one run, or two runs at once, don't share a folder.
std::unique_ptr<engine::Device> MakeDevice(const std::string& name = "bench") {
    engine::DeviceProfile profile;
    profile.Name = name;
    profile.LogToConsole = false;
    profile.DataFolder = std::filesystem::temp_directory_path() /
                         ("vellumbra-bench-" + name + "-" + std::to_string(::getpid()));
    return std::make_unique<engine::Device>(profile);
}

// The room's table-games content on its own: both sets under their anchors
// of a "Room" container, the turn panels under a mode object, the board and
// the base plate standing on the reference object.
void BuildTableGamesRoom(engine::World& world) {
    world.CreateObject("Main Camera")->AddComponent<engine::Camera>()->MakeMain();
    auto reference = world.CreateObject("ReferenceObject");
    reference->SetPositionAndRotation({2, 0, 1}, engine::math::Euler(0, 40, 0));
    world.CreateObject("Experience Manager")->AddComponent<ExperienceManager>()->ReferenceObject =
        reference;
    // Parented to the turned and shifted reference object, so the anchors' local positions below
    // are offsets in its frame, not world coordinates.
    auto room = world.CreateObject("Room", reference.Get());
    world.CreateObject(ChessGameHandler::ANCHOR_NAME, room.Get())
        ->SetLocalPosition({-0.45f, 0.76f, 0.0f});
    world.CreateObject(JengaGameHandler::ANCHOR_NAME, room.Get())
        ->SetLocalPosition({0.45f, 0.76f, 0.0f});
    auto mode = world.CreateObject("Table Games", reference.Get());
    scenes::BuildTableGames(world, *room, *mode);
}

// Only registers the scene. TwoDeviceRoom loads it through the room service once both devices have
// joined, and asks for scene 1, so the number here must stay 1.
std::unique_ptr<engine::Device> MakeRoomDevice(const std::string& name) {
    auto device = MakeDevice(name);
    device->Scenes().Register(1, "table games", BuildTableGamesRoom);
    return device;
}

// A tower alone in a device's world, with no room or network. The settings come from the same
// scene constants for block size, mass, friction, substeps and solver iterations, so changing
// those changes what the benchmarks below measure.
struct Tower {
    std::unique_ptr<engine::Device> Device = MakeDevice();
    std::vector<engine::Handle<engine::SceneObject>> Blocks;
    engine::Handle<Serialized3DObjects> Set;

    Tower() {
        engine::World& world = Device->GetWorld();
        engine::PhysicsWorld& physics = Device->Service<engine::PhysicsWorld>();
        physics.SetSubsteps(scenes::TOWER_SUBSTEPS);
        physics.SetSolverIterations(scenes::TOWER_SOLVER_ITERATIONS);
        auto floor = world.CreateObject("Floor");
        // Centred half its 1.0 height below zero, which puts the floor's top face at y = 0.
        floor->SetPosition(Vector3(0.0f, -0.5f, 0.0f));
        floor->AddComponent<engine::BoxCollider>(Vector3(20.0f, 1.0f, 20.0f))->Friction =
            scenes::TOWER_BLOCK_FRICTION;
        auto set = world.CreateObject("Tower Set");
        // Kept inactive until the blocks exist and _serializedObjectParent is assigned, so the set
        // is only switched on once it is complete.
        set->SetActive(false);
        auto parent = world.CreateObject("Tower Blocks", set.Get());
        for (int i = 0; i < scenes::TOWER_BLOCK_COUNT; ++i) {
            auto block = world.CreateObject("Block", parent.Get());
            block->SetLocalPosition(scenes::TowerBlockPosition(i));
            block->SetLocalRotation(scenes::TowerBlockRotation(i));
            block->AddComponent<engine::BoxCollider>(scenes::TOWER_BLOCK_SIZE)->Friction =
                scenes::TOWER_BLOCK_FRICTION;
            auto body = block->AddComponent<engine::PhysicsBody>();
            body->SetMass(scenes::TOWER_BLOCK_MASS);
            body->SetCanSleep(true);
            Blocks.push_back(block);
        }
        Set = set->AddComponent<Serialized3DObjects>();
        Set->_serializedObjectParent = parent;
        set->SetActive(true);
    }
    void Step(int steps) {
        for (int i = 0; i < steps; ++i) {
            Device->StepFrame(engine::PhysicsWorld::FIXED_STEP);
        }
    }
};

void BM_TowerStepSettledAndAsleep(benchmark::State& state) {
    Tower tower;
    // Runs before the timed loop, so the fall into rest isn't measured; the blocks can doze off
    // because the constructor allows their bodies to sleep.
    tower.Step(300);
    for (auto _ : state) {
        tower.Step(1);
    }
}
BENCHMARK(BM_TowerStepSettledAndAsleep);

// Each batch: a fresh push on a settled tower, then the first second of its fall.
void BM_TowerStepWhileCollapsing(benchmark::State& state) {
    Tower tower;
    tower.Step(300);
    int step = 0;
    for (auto _ : state) {
        // Holds at steps 0, 50, 100 and so on. The reset, one step and the push happen with the
        // timer paused; the timed step after them is the first of the new fall.
        if (step % 50 == 0) {
            state.PauseTiming();
            tower.Set->ResetObjectTransforms();
            tower.Step(1);
            for (auto& block : tower.Blocks) {
                const float height = block->Position().y;
                // The push grows with height: a block at 0.5 gets (1.5, 0, 0.5), one near the
                // floor almost nothing, so the tower topples over instead of sliding away whole.
                block->GetComponent<engine::PhysicsBody>()->SetVelocity(
                    Vector3(3.0f * height, 0.0f, 1.0f * height));
            }
            state.ResumeTiming();
        }
        tower.Step(1);
        ++step;
    }
}
BENCHMARK(BM_TowerStepWhileCollapsing);

void BM_TowerUpdateWrite(benchmark::State& state) {
    Tower tower;
    std::size_t bytes = 0;
    for (auto _ : state) {
        // A new array each time, since the values are moved into the message below; the measured
        // time therefore covers allocation and encoding as well as the write.
        net::ValueArray values;
        net::StreamWriter writer(values);
        tower.Set->OnWriteStream(writer);
        // The id 412 merely fills the message, which is encoded for its size and never sent.
        bytes = net::Encode(net::ClientMessage{net::WriteStream{412, std::move(values)}}).size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes_per_update"] = static_cast<double>(bytes);
    state.counters["bytes_per_second_at_10Hz"] = static_cast<double>(bytes) * 10.0;
}
BENCHMARK(BM_TowerUpdateWrite);

// Arg 0: who is timed (0 the receiver, reading both sets' streams; 1 the
// controller: its physics, the pieces' frame hooks and the stream writes);
// arg 1: stream writes a second (10, the service's default; 100, every frame).
// Every piece is carried a little each frame, so that every update is new.
void BM_FrameWithBothSetsStreaming(benchmark::State& state) {
    constexpr double FRAME = 0.01;
    bench::TwoDeviceRoom room(MakeRoomDevice("controller"), MakeRoomDevice("receiver"),
                              static_cast<std::uint32_t>(state.range(1)), FRAME, 50);
    const bool timeController = state.range(0) == 1;
    std::vector<engine::Handle<Serialized3DObjects>> sets;
    std::size_t pieces = 0;
    for (auto& set : room.Controller->GetWorld().FindComponents<Serialized3DObjects>()) {
        // Kinematic pieces stay where the loop puts them instead of being moved by gravity and
        // contacts.
        set->SetKinematic(true);
        pieces += set->Pieces().size();
        sets.push_back(set);
    }
    constexpr std::size_t BOTH_SETS = scenes::CHESS_PIECE_COUNT + scenes::TOWER_BLOCK_COUNT;
    // The count is compared first: 32 chess pieces and 54 blocks make 86, and a match means sets
    // isn't empty when front() is called.
    if (pieces != BOTH_SETS || !sets.front()->HasLocalControl()) {
        state.SkipWithError("the sets are missing or not controlled here");
        return;
    }
    float t = 0.0f;
    for (auto _ : state) {
        // The timer must be running again at the end of each iteration, because PauseTiming
        // expects a running timer. Timing the controller resumes for its step, pauses for the
        // network and receiver, then resumes; timing the receiver resumes once, just before its
        // step.
        state.PauseTiming();
        t += 0.01f;
        for (auto& set : sets) {
            const auto& starts = set->StartPositions();
            for (std::size_t i = 0; i < set->Pieces().size(); ++i) {
                // Measured from the start positions, so the movement never adds up: x swings
                // within 0.01 of the start while y stays 0.05 above it.
                set->Pieces()[i]->SetLocalPosition(starts[i] +
                                                   Vector3(0.01f * std::sin(t), 0.05f, 0.0f));
            }
        }
        if (timeController) {
            state.ResumeTiming();
        }
        room.Controller->StepFrame(FRAME);
        if (timeController) {
            state.PauseTiming();
        }
        // Between the two device steps, so what the controller has just written can reach the
        // receiver within the same iteration. At 10 writes a second and frames of 0.01 s, about
        // one iteration in ten carries an update.
        room.StepNetwork();
        if (!timeController) {
            state.ResumeTiming();
        }
        room.Receiver->StepFrame(FRAME);
        if (timeController) {
            state.ResumeTiming();
        }
    }
    // Control on the receiver would mean it no longer follows the controller's streams, and the
    // timings would describe something else.
    if (room.Receiver->GetWorld()
            .FindComponents<Serialized3DObjects>()
            .front()
            ->HasLocalControl()) {
        state.SkipWithError("the controller left the room");
    }
    // Inverting the rate gives time per piece and frame: a frame of 86 µs shows as 1 µs.
    state.counters["per_piece"] = benchmark::Counter(
        static_cast<double>(BOTH_SETS),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// The names follow the order of state.range: 0 picks the timed device, 1 the send rate.
BENCHMARK(BM_FrameWithBothSetsStreaming)
    ->ArgNames({"controller", "send_hz"})
    ->Args({0, 10})
    ->Args({1, 10})
    ->Args({0, 100})
    ->Args({1, 100});

}  // namespace

// Defines main, which runs every benchmark registered in the linked program; a second main in
// another bench file linked with this one would break the link.
BENCHMARK_MAIN();
