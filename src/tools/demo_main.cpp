// vellumbra-demo: a headless device that builds a small room scene and runs
// it for a few seconds, printing what happens. It shows the engine's frame
// loop, lifecycle hooks, timed routines, events, stored settings and scene
// loading without a window.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "session/observed_list.hpp"
#include "platform/engine.hpp"

namespace {

using namespace vellumbra;
using namespace vellumbra::engine;

struct Guest {
    std::string Name;
    bool operator==(const Guest&) const = default;
};

// Turns its object about Y at a steady rate and reports each quarter turn.
class Turntable : public Component {
public:
    float DegreesPerSecond = 90.0f;

protected:
    void OnStart() override { GetDevice().GetLog().Info("Turntable starts turning"); }
    void OnUpdate() override {
        float step = DegreesPerSecond * static_cast<float>(GetDevice().GetClock().DeltaTime());
        Object().SetLocalRotation(math::AngleAxis(step, {0, 1, 0}) * Object().LocalRotation());
        int quarter = static_cast<int>(math::Yaw(Object().Rotation()) / 90.0f);
        if (quarter != _lastQuarter) {
            _lastQuarter = quarter;
            GetDevice().GetLog().Info("Turntable heading {:.0f} degrees",
                                      math::Yaw(Object().Rotation()));
        }
    }

private:
    int _lastQuarter = 0;
};

// Lets guests in one by one and announces them through an observed list.
class Doorman : public Component {
public:
    ObservedList<Guest> Guests;

protected:
    void OnCreate() override {
        Guests.OnAddition.Subscribe([this](const Guest& guest) {
            GetDevice().GetLog().Info("{} entered the room ({} present)", guest.Name, Guests.Count());
        });
    }
    void OnStart() override { StartRoutine(LetGuestsIn()); }

private:
    Routine LetGuestsIn() {
        for (const char* name : {"Ann", "Bob", "Cy"}) {
            co_await WaitSeconds{0.75};
            Guests.Add(Guest{name});
        }
        co_await WaitSeconds{0.5};
        Guests.Remove(Guest{"Bob"});
        GetDevice().GetLog().Info("Bob left the room ({} present)", Guests.Count());
    }
};

void BuildRoom(World& world) {
    auto room = world.CreateObject("Room");
    auto table = world.CreateObject("Table", room.Get());
    table->SetLocalPosition({0, 0.75f, 2});
    table->AddComponent<Turntable>();
    world.CreateObject("Door", room.Get())->AddComponent<Doorman>();
}

int Run(double seconds, bool paced) {
    DeviceProfile profile;
    profile.Name = "demo";
    profile.ClockMode = paced ? Clock::Mode::RealTime : Clock::Mode::FixedStep;
    Device device(profile);
    Log& log = device.GetLog();

    Settings& settings = device.GetSettings();
    int runs = settings.GetInt("demo_runs") + 1;
    settings.SetInt("demo_runs", runs);
    log.Info("Demo run {} (data folder {})", runs, device.DataFolder().string());

    device.Scenes().Register(1, "room", BuildRoom);
    device.Scenes().Load(1);
    log.Info("Loaded scene \"{}\" with {} objects", device.Scenes().ActiveSceneName(),
             device.GetWorld().ObjectCount());

    const double frame = 1.0 / device.TargetFrameRate();
    const auto start = std::chrono::steady_clock::now();
    while (device.GetClock().UnscaledTime() < seconds) {
        device.StepFrame(frame);
        if (paced) {
            auto due = start + std::chrono::duration<double>(device.GetClock().FrameCount() * frame);
            std::this_thread::sleep_until(due);
        }
    }
    log.Info("Ran {} frames, {:.2f} s of game time", device.GetClock().FrameCount(),
             device.GetClock().Time());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 4.0;
    bool paced = true;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::puts("usage: vellumbra-demo [--seconds N] [--fast]\n"
                      "  --seconds N  how long to run (default 4)\n"
                      "  --fast       step the frames without waiting for the wall clock");
            return 0;
        }
        if (arg == "--fast") {
            paced = false;
        } else if (arg == "--seconds" && i + 1 < argc) {
            char* end = nullptr;
            seconds = std::strtod(argv[++i], &end);
            if (end == argv[i] || *end != '\0' || !(seconds > 0.0) || seconds > 3600.0) {
                std::fprintf(stderr, "vellumbra-demo: --seconds needs a number of seconds in (0, 3600]\n");
                return 2;
            }
        } else {
            std::fprintf(stderr, "vellumbra-demo: unknown argument \"%s\" (try --help)\n", argv[i]);
            return 2;
        }
    }
    return Run(seconds, paced);
}
