// Cost of a device frame with many idle components or waiting routines.
// Counters report the cost per component / per routine of one frame, after
// subtracting nothing: the empty-frame case shows the fixed part.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "vellumbra/engine/device.hpp"

namespace {

using namespace vellumbra::engine;

// Measures what one StepFrame costs as a device fills up: with nothing added, with components
// whose update does nothing, with routines in a very long wait, and with routines that resume
// every frame. Each benchmark builds its own device and populates it before the timed loop. The
// routine benchmarks start all their routines on a single Host, so they add routines without
// adding objects.
class IdleComponent : public Component {
protected:
    void OnUpdate() override {}
};

// Empty because it serves only as the component that routines are started on.
class Host : public Component {};

std::unique_ptr<Device> MakeDevice() {
    DeviceProfile profile;
    profile.Name = "bench";
    profile.LogToConsole = false;
    profile.DataFolder = std::filesystem::temp_directory_path() /
                         ("vellumbra-bench-" + std::to_string(::getpid()));
    return std::make_unique<Device>(profile);
}

// One physics step every frame, as at 50 frames a second.
constexpr double FRAME = 0.02;

void BM_EmptyFrame(benchmark::State& state) {
    auto device = MakeDevice();
    for (auto _ : state) {
        device->StepFrame(FRAME);
    }
}
BENCHMARK(BM_EmptyFrame);

void BM_FrameWithIdleComponents(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    auto device = MakeDevice();
    World& world = device->GetWorld();
    for (int i = 0; i < count; ++i) {
        world.CreateObject("Idle")->AddComponent<IdleComponent>();
    }
    // Done before the timed loop, so the one-off cost of starting the components does not count
    // towards the frame.
    device->StepFrame(FRAME);  // starts them
    for (auto _ : state) {
        device->StepFrame(FRAME);
    }
    // The flags multiply count by the iterations, divide by the elapsed time and invert the
    // result, which leaves seconds per component per frame. With 10,000 components, a frame of 1
    // ms is reported as 100 ns.
    state.counters["per_component"] = benchmark::Counter(
        count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FrameWithIdleComponents)->Arg(10000);

// At 0.02 s a frame, a wait of 1e9 seconds takes 50 billion frames, so no routine wakes during a
// run and the frame pays only for keeping them waiting.
Routine WaitLong() {
    for (;;) {
        co_await WaitSeconds{1e9};
    }
}

void BM_FrameWithWaitingRoutines(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    auto device = MakeDevice();
    auto host = device->GetWorld().CreateObject("Host")->AddComponent<Host>();
    for (int i = 0; i < count; ++i) {
        host->StartRoutine(WaitLong());
    }
    for (auto _ : state) {
        device->StepFrame(FRAME);
    }
    state.counters["per_routine"] = benchmark::Counter(
        count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FrameWithWaitingRoutines)->Arg(10000);

// Suspends again right after each resume and never ends, so the number of live routines stays
// constant and every frame resumes all of them.
Routine EveryFrame() {
    for (;;) {
        co_await NextFrame{};
    }
}

void BM_FrameWithRoutinesResumedEveryFrame(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    auto device = MakeDevice();
    auto host = device->GetWorld().CreateObject("Host")->AddComponent<Host>();
    for (int i = 0; i < count; ++i) {
        host->StartRoutine(EveryFrame());
    }
    for (auto _ : state) {
        device->StepFrame(FRAME);
    }
    state.counters["per_routine"] = benchmark::Counter(
        count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FrameWithRoutinesResumedEveryFrame)->Arg(10000);

}  // namespace
