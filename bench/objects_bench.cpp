// Cost of the shared objects: a frame with 20 shared pickable blocks streaming,
// on the receiving and on the controlling device; one grid search of each
// kind; a physics step with the picker's volume overlapping 20 blocks; and a
// 32-piece set's stream write and read.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "objects/object_picker.hpp"
#include "objects/picked_object_handler.hpp"
#include "objects/serialized_objects.hpp"
#include "objects/snap_volume.hpp"
#include "platform/engine.hpp"
#include "platform/room.hpp"
#include "scenes/objects_content.hpp"
#include "session/experience_manager.hpp"
#include "stream_bench_support.hpp"
#include "vellumbra/net/transport/local_network.hpp"

namespace {

using namespace vellumbra;
using engine::Vector3;

// Times shared-object work on real engine devices without a display or a remote server. The
// streaming benchmark uses a pair of devices joined through an in-process network, and a shared
// frame routine steps both devices and then the network. The grid, physics and set benchmarks each
// use one unconnected device and build what they need in its world. Setup runs before the timed
// loop, and where setup could fail unnoticed, a count of blocks or values turns a wrong result
// into a reported error.
constexpr double FRAME = 0.01;
constexpr int BLOCKS = 20;
constexpr int PIECES = 32;

// A room of 20 shared blocks on a floor, under a reference object that stands
// somewhere else than the world's origin.
void BuildBlocksRoom(engine::World& world) {
    world.CreateObject("Main Camera")->AddComponent<engine::Camera>()->MakeMain();
    auto reference = world.CreateObject("ReferenceObject");
    reference->SetPositionAndRotation({2, 0, 1}, engine::math::Euler(0, 40, 0));
    world.CreateObject("Experience Manager")->AddComponent<ExperienceManager>()->ReferenceObject =
        reference;
    auto floor = world.CreateObject("Floor", reference.Get());
    floor->AddComponent<engine::BoxCollider>(Vector3(10.0f, 0.02f, 10.0f));
    // Five columns and four rows, 0.1 apart: i = 7 lands at x 0.2, z 0.1 with id 1008. Both
    // devices of a room build their scene here, so a block has the same id on each.
    for (int i = 0; i < BLOCKS; ++i) {
        scenes::BuildSharedBlock(
            world, reference.Get(), "Block " + std::to_string(i),
            static_cast<std::uint32_t>(1001 + i),
            {0.1f * static_cast<float>(i % 5), 0.035f, 0.1f * static_cast<float>(i / 5)},
            engine::Vector4(1.0f));
    }
}

std::unique_ptr<engine::Device> MakeDevice(const std::string& name) {
    engine::DeviceProfile profile;
    profile.Name = name;
    profile.LogToConsole = false;
    // Name and process id together keep the folders of two devices, or of two runs at once, apart.
    profile.DataFolder = std::filesystem::temp_directory_path() /
                         ("vellumbra-bench-" + name + "-" + std::to_string(::getpid()));
    auto device = std::make_unique<engine::Device>(profile);
    // Registering only stores the builder; a device that never loads scene 1 gets none of these
    // blocks.
    device->Scenes().Register(1, "blocks", BuildBlocksRoom);
    return device;
}

// Two devices in one room: the controller (the master, who controls the
// unowned blocks) and a receiver.
struct Room {
    // Declared before the devices, so it is destroyed after them: their room services are
    // configured with links it created.
    net::LocalNetwork network{bench::GenerousServerSettings()};
    std::unique_ptr<engine::Device> controller = MakeDevice("controller");
    std::unique_ptr<engine::Device> receiver = MakeDevice("receiver");

    Room() {
        net::ClientSettings settings;
        // With frames of 0.01 s, 100 sends a second makes one send due each frame.
        settings.SendRateHz = 100;
        for (engine::Device* device : {controller.get(), receiver.get()}) {
            device->Service<net::RoomService>().Configure(settings, network.CreateLink());
            (void)device->Service<net::RoomService>().Connect();
        }
        // The order matters: both must be connected before the room is created, and the room must
        // exist before the receiver can join it by name. Scenes load once both are inside.
        Until([&] { return Client(*controller).IsConnected() && Client(*receiver).IsConnected(); });
        (void)Client(*controller).CreateRoom("bench", net::RoomOptions{});
        Until([&] { return Client(*controller).IsInRoom(); });
        (void)Client(*receiver).JoinRoom("bench");
        Until([&] { return Client(*receiver).IsInRoom(); });
        for (engine::Device* device : {controller.get(), receiver.get()}) {
            device->Service<net::RoomService>().LoadScene(1);
        }
        // Half a second of simulated time for the scenes and first streams to settle before
        // anything is measured.
        for (int i = 0; i < 50; ++i) {
            Frame();
        }
    }

    static net::RoomClient& Client(engine::Device& device) {
        return device.Service<net::RoomService>().Client();
    }

    // The network goes last, once both devices have run, and takes its time from the controller's
    // clock, so the two devices have to advance by equal steps.
    void Frame() {
        controller->StepFrame(FRAME);
        receiver->StepFrame(FRAME);
        network.Step(controller->Service<net::RoomService>().NowMs());
    }
    template <class F>
    void Until(F done) {
        // Gives up silently after 1000 frames, 10 s of simulated time, so a caller that depends on
        // the outcome has to check it afterwards.
        for (int i = 0; i < 1000 && !done(); ++i) {
            Frame();
        }
    }
};

// Arg 0: the receiver's frame (reading 20 streams); 1: the controller's frame
// (its physics, the blocks' frame hooks and 20 stream writes).
void BM_FrameWith20SharedObjectsStreaming(benchmark::State& state) {
    Room room;
    const bool measureController = state.range(0) == 1;
    auto blocks = room.controller->GetWorld().FindComponents<PickedObjectHandler>();
    auto received = room.receiver->GetWorld().FindComponents<PickedObjectHandler>();
    if (blocks.size() != static_cast<std::size_t>(BLOCKS) || received.size() != blocks.size()) {
        state.SkipWithError("the blocks are missing");
        return;
    }
    float t = 0.0f;
    for (auto _ : state) {
        state.PauseTiming();
        t += 0.01f;
        // Every block is carried a little, so every stream update is new.
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            blocks[i]->SetKinematic(true);
            // The sine moves x by up to 0.05 either way, and by at most about 0.0005 from one
            // iteration to the next.
            blocks[i]->Object().SetLocalPosition(
                {0.1f * static_cast<float>(i % 5) + 0.05f * std::sin(t), 0.3f,
                 0.1f * static_cast<float>(i / 5)});
        }
        // Both arguments run the same sequence, controller, network, receiver; only the stretch
        // with the timer running differs.
        if (measureController) {
            state.ResumeTiming();
            room.controller->StepFrame(FRAME);
            state.PauseTiming();
        } else {
            room.controller->StepFrame(FRAME);
        }
        room.network.Step(room.controller->Service<net::RoomService>().NowMs());
        if (measureController) {
            room.receiver->StepFrame(FRAME);
            // Nothing is left to time here, but the next iteration's PauseTiming needs a running
            // timer.
            state.ResumeTiming();
        } else {
            state.ResumeTiming();
            room.receiver->StepFrame(FRAME);
        }
    }
    // Rate times iterations, inverted, gives seconds per object: 1000 iterations in 0.1 s make 20
    // * 1000 / 0.1 = 200,000 objects a second, shown as 5 microseconds.
    state.counters["per_object"] = benchmark::Counter(
        BLOCKS, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FrameWith20SharedObjectsStreaming)->Arg(0)->Arg(1);

std::unique_ptr<engine::Device> QuietDevice() {
    return MakeDevice("quiet");
}

// Arg 0: the room's shelf (`volume`, 27 points); 1: its board (`plane`, 16
// cells of the window).
void BM_GetClosestPosition(benchmark::State& state) {
    auto device = QuietDevice();
    SnapGrid grid;
    grid.Type = state.range(0) == 0 ? GridType::volume : GridType::plane;
    grid.GridSize = grid.Type == GridType::volume ? scenes::SHELF_STEP : scenes::BOARD_STEP;
    grid.BoxSize =
        grid.Type == GridType::volume ? Vector3(0.36f, 0.24f, 0.24f) : Vector3(0.3f, 0.3f, 0.3f);
    grid.VolumePose =
        engine::Pose{{1.0f, 0.9f, -0.5f}, engine::math::Euler(0, 25, 0), Vector3(1.0f)};
    grid.PlaneOffset = 1;
    // Lies 0.03 from the grid pose's position along each world axis, while the pose itself is
    // turned by 25 degrees.
    const Vector3 point(1.03f, 0.93f, -0.47f);
    for (auto _ : state) {
        benchmark::DoNotOptimize(FindClosestGridPoint(grid, point, {}, device->GetLog()));
    }
}
BENCHMARK(BM_GetClosestPosition)->Arg(0)->Arg(1);

// One physics step (a frame of 0.02 s) with the picker's volume overlapping
// 20 kinematic pickable blocks: 20 stays a step, each looked at by the picker.
void BM_PhysicsStepWithPickerOverlapping20(benchmark::State& state) {
    auto device = QuietDevice();
    engine::World& world = device->GetWorld();
    auto holder = world.CreateObject("Holder");
    auto volume = world.CreateObject("Object Picker", holder.Get());
    volume->AddComponent<engine::SphereCollider>(0.3f)->IsTrigger = true;
    volume->AddComponent<ObjectPicker>();
    for (int i = 0; i < BLOCKS; ++i) {
        // Centres span -0.1 to 0.1 in x and -0.1 to 0.05 in y, so the farthest is about 0.14 from
        // the origin, well within the picker's radius of 0.3.
        auto block = scenes::BuildSharedBlock(world, nullptr, "Block " + std::to_string(i), 0,
                                              {0.05f * static_cast<float>(i % 5) - 0.1f,
                                               0.05f * static_cast<float>(i / 5) - 0.1f, 0.0f},
                                              engine::Vector4(1.0f));
        block->GetComponent<engine::PhysicsBody>()->SetKinematic(true);
    }
    // This untimed step takes the first contacts, leaving only continuing overlaps to the loop.
    device->StepFrame(0.02);
    for (auto _ : state) {
        device->StepFrame(0.02);
    }
}
BENCHMARK(BM_PhysicsStepWithPickerOverlapping20);

// A set of 32 pieces, written as its controller writes it and read as a
// receiver reads it.
struct LoneSet {
    std::unique_ptr<engine::Device> device = QuietDevice();
    engine::Handle<Serialized3DObjects> set;

    LoneSet() {
        engine::World& world = device->GetWorld();
        auto object = world.CreateObject("Set");
        // Inactive until the pieces exist and _serializedObjectParent is assigned, so the set
        // first becomes active with both in place.
        object->SetActive(false);
        auto pieces = world.CreateObject("Pieces", object.Get());
        for (int i = 0; i < PIECES; ++i) {
            auto piece = world.CreateObject("Piece", pieces.Get());
            piece->SetLocalPosition({0.05f * static_cast<float>(i), 0.0f, 0.0f});
            piece->AddComponent<PickedObjectHandler>()->HasPhysics = false;
        }
        set = object->AddComponent<Serialized3DObjects>();
        set->_serializedObjectParent = pieces;
        object->SetActive(true);
        device->StepFrame(FRAME);
    }
};

void BM_SetStreamWrite32(benchmark::State& state) {
    LoneSet lone;
    net::ValueArray values = bench::TimeStreamWrite(state, *lone.set, 2 + 2 * PIECES);
    // For 32 pieces 66 values are expected, two for each and two more. Without this check, a set
    // that found no pieces would pass for a very fast one.
    if (values.size() != 2 + 2 * PIECES) {
        state.SkipWithError("the set did not write its pieces");
    }
}
BENCHMARK(BM_SetStreamWrite32);

void BM_SetStreamRead32(benchmark::State& state) {
    LoneSet lone;
    // The probe reads the last piece, so the set must hold at least one: back() on an empty list
    // is undefined.
    bench::TimeStreamRead(state, *lone.set, [&] { return lone.set->Pieces().back()->Position(); });
}
BENCHMARK(BM_SetStreamRead32);

}  // namespace
