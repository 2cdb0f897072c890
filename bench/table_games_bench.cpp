// The block tower: a physics step with its 54 blocks settled and asleep, and
// while it collapses; and the size of one tower update on the wire.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "objects/serialized_objects.hpp"
#include "platform/engine.hpp"
#include "platform/room.hpp"
#include "scenes/table_games_content.hpp"
#include "vellumbra/net/protocol.hpp"

namespace {

using namespace vellumbra;
using engine::Vector3;

std::unique_ptr<engine::Device> MakeDevice() {
    engine::DeviceProfile profile;
    profile.Name = "bench";
    profile.LogToConsole = false;
    profile.DataFolder =
        std::filesystem::temp_directory_path() / ("vellumbra-bench-" + std::to_string(::getpid()));
    return std::make_unique<engine::Device>(profile);
}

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
        floor->SetPosition(Vector3(0.0f, -0.5f, 0.0f));
        floor->AddComponent<engine::BoxCollider>(Vector3(20.0f, 1.0f, 20.0f))->Friction =
            scenes::TOWER_BLOCK_FRICTION;
        auto set = world.CreateObject("Tower Set");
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
        if (step % 50 == 0) {
            state.PauseTiming();
            tower.Set->ResetObjectTransforms();
            tower.Step(1);
            for (auto& block : tower.Blocks) {
                const float height = block->Position().y;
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
        net::ValueArray values;
        net::StreamWriter writer(values);
        tower.Set->OnWriteStream(writer);
        bytes = net::Encode(net::ClientMessage{net::WriteStream{412, std::move(values)}}).size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes_per_update"] = static_cast<double>(bytes);
    state.counters["bytes_per_second_at_10Hz"] = static_cast<double>(bytes) * 10.0;
}
BENCHMARK(BM_TowerUpdateWrite);

}  // namespace

BENCHMARK_MAIN();
