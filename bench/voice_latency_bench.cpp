// Mouth-to-ear latency over loopback with the real server: a speaker's
// synthetic microphone plays silence, then a tone burst; the listener's
// output marks when the burst's first loud frame plays. Both devices run on
// the wall clock, with the room server in this process on 127.0.0.1. Each
// iteration is one burst; "latency_ms" is the mean over them (p50 and p99
// are reported as counters too).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>
#include <vellumbra/engine/device.hpp>
#include <vellumbra/engine/version.hpp>
#include <vellumbra/net/transport/enet_transport.hpp>
#include <vellumbra/room/networked_object.hpp>
#include <vellumbra/room/room_service.hpp>
#include <vellumbra/voice/tone_generator.hpp>
#include <vellumbra/voice/voice_connection.hpp>
#include <vellumbra/voice/voice_service.hpp>
#include <vellumbra/voice/voice_view.hpp>

#include "app/embedded_server.hpp"

namespace {

using namespace vellumbra;
using Clock = std::chrono::steady_clock;

// The steady clock's epoch is arbitrary, so one of these values means nothing alone; the benchmark
// only subtracts two of them to get a latency.
double Seconds(Clock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

// Silence, with a 500 ms tone burst from each onset set. One microphone for
// the whole run, so the stream keeps its pace as a real microphone's would.
class BurstMicrophone : public voice::Microphone {
public:
    void SetOnset(Clock::time_point onset) { _onset = onset; }
    // The inner silent microphone sets the pace: when it has no frame due, this returns false too
    // and the tone doesn't advance. A due frame arrives as silence and is overwritten whole with
    // tone if the burst is on at that moment.
    bool ReadFrame(double now, std::span<float> frame) override {
        if (!_inner->ReadFrame(now, frame)) {
            return false;
        }
        // The onset is a point on the steady clock, so the time is read from there and not taken
        // from now, the caller's own time.
        const Clock::time_point at = Clock::now();
        if (at >= _onset && at < _onset + std::chrono::milliseconds(500)) {
            _tone.Fill(frame);
        }
        return true;
    }
    std::string Name() const override { return "burst"; }

private:
    std::unique_ptr<voice::SyntheticMicrophone> _inner = voice::SyntheticMicrophone::Silence();
    voice::ToneGenerator _tone{440.0f, 0.5f, voice::VOICE_SAMPLE_RATE};
    // Far enough ahead that no burst plays before the first SetOnset. The hour taken off leaves
    // room for the 500 ms that ReadFrame adds, which would overflow at max().
    Clock::time_point _onset = Clock::time_point::max() - std::chrono::hours(1);
};

// A null output that notes when the first loud frame plays.
class OnsetOutput : public voice::NullAudioOutput {
public:
    // Heard keeps the first loud frame only: once set, later frames of the burst leave it alone
    // until the benchmark resets it. The tone's amplitude of 0.5 peaks near -6 dBFS, far over the
    // -30 dBFS threshold, while silence stays under it.
    void Write(std::span<const float> frame) override {
        NullAudioOutput::Write(frame);
        if (!Heard && voice::LevelDbfs(frame) > -30.0f) {
            Heard = Clock::now();
        }
    }
    std::optional<Clock::time_point> Heard;
};

// Takes a device from the lobby into the room: once the room is joined, it loads scene 1, the
// number under which MakeDevice registers the scene that holds the voice connection.
class Joiner : public engine::Component, public net::RoomListener {
protected:
    void OnCreate() override { GetDevice().Service<net::RoomService>().AddCallbacks(*this, *this); }
    void OnJoined() override { GetDevice().Service<net::RoomService>().LoadScene(1); }
};

// Builds one client. Scene 0 and the templates are registered before Load(0), which needs the
// lobby to exist. The process id and the name in the data folder keep the two clients, and two
// runs at once, from sharing files.
std::unique_ptr<engine::Device> MakeDevice(const std::string& name, std::uint16_t port) {
    engine::DeviceProfile profile;
    profile.Name = name;
    profile.LogToConsole = false;
    profile.ClockMode = engine::Clock::Mode::RealTime;
    profile.DataFolder = std::filesystem::temp_directory_path() /
                         ("vellumbra-voice-bench-" + std::to_string(::getpid()) + "-" + name);
    auto device = std::make_unique<engine::Device>(profile);
    device->Scenes().Register(0, "lobby", [](engine::World& world) {
        world.CreateObject("Lobby")->AddComponent<Joiner>();
    });
    device->Scenes().Register(1, "room", [](engine::World& world) {
        world.CreateObject("Voice Connection")->AddComponent<voice::VoiceConnection>();
    });
    // Instantiate asks for this template by name on both devices, so the string must match there.
    // The avatar carries both the recorder that sends and the view for a received voice.
    device->Templates().Register("AvatarPlayer",
                                 [](engine::World& world, engine::SceneObject* parent) {
                                     auto root = world.CreateObject("AvatarPlayer", parent);
                                     root->AddComponent<net::NetworkedObject>();
                                     root->AddComponent<voice::Recorder>();
                                     root->AddComponent<voice::VoiceView>();
                                     return root;
                                 });
    device->Scenes().Load(0);
    device->Service<net::RoomService>().Configure(net::ClientSettings{},
                                                  net::CreateEnetClientLink("127.0.0.1", port));
    return device;
}

void BM_MouthToEarOverLoopback(benchmark::State& state) {
    // Port 0 lets the server take a free port, which the clients then read from Port(). Declared
    // before the devices, the server is destroyed after them.
    auto server = app::EmbeddedServer::Start(0);
    if (!server) {
        state.SkipWithError(server.ErrorMessage().c_str());
        return;
    }
    auto speaker = MakeDevice("speaker", server.Value()->Port());
    auto listener = MakeDevice("listener", server.Value()->Port());
    std::vector<engine::Device*> devices = {speaker.get(), listener.get()};
    // Runs both devices in turn on this one thread for the given wall time. The 5 ms sleep between
    // rounds limits how finely a frame is picked up or played, so it is part of the measured
    // latency.
    auto step = [&](double seconds) {
        const auto until = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < until) {
            for (engine::Device* device : devices) {
                device->StepFrame();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    for (engine::Device* device : devices) {
        device->Service<net::RoomService>().Client().SetGameVersion(engine::GAME_VERSION);
        (void)device->Service<net::RoomService>().Connect();
    }
    // Connecting, creating and joining finish over later frames, and their results are dropped
    // here. Each wait gives one step time to complete before the next relies on it: the room must
    // exist before the listener joins it.
    step(1.0);
    (void)speaker->Service<net::RoomService>().Client().CreateRoom("latency", net::RoomOptions{});
    step(1.0);
    (void)listener->Service<net::RoomService>().Client().JoinRoom("latency");
    step(1.0);
    auto player = speaker->Service<net::RoomService>().Instantiate("AvatarPlayer", {0, 0, 0},
                                                                   engine::math::Identity());
    listener->Service<net::RoomService>().Instantiate("AvatarPlayer", {0, 0, 0},
                                                      engine::math::Identity());
    // The voice connection object exists only in scene 1, so finding it on the listener shows that
    // its join went through and the scene was loaded.
    if (!player || !listener->GetWorld().FindObject("Voice Connection")) {
        state.SkipWithError("the devices did not meet in the room");
        return;
    }
    auto recorder = player->GetComponent<voice::Recorder>();
    speaker->GetWorld()
        .FindObject("Voice Connection")
        ->GetComponent<voice::VoiceConnection>()
        ->SetPrimaryRecorder(*recorder);
    recorder->TransmitEnabled = true;
    step(1.0);

    // One output for the whole run: a new one would start its own pace and
    // take a frame early, eating into the jitter buffer's delay.
    auto output = std::make_unique<OnsetOutput>();
    // The service takes ownership of the output, and of the microphone below. These references
    // stay usable only while the services keep those objects, so neither may be replaced during
    // the run.
    OnsetOutput& heard = *output;
    listener->Service<voice::VoiceService>().SetOutput(std::move(output));
    auto microphone = std::make_unique<BurstMicrophone>();
    BurstMicrophone& burst = *microphone;
    speaker->Service<voice::VoiceService>().SetMicrophone(std::move(microphone));
    step(1.0);
    std::vector<double> latencies;
    // One iteration takes 1.5 s: 300 ms of silence, 500 ms of tone, then 700 ms of silence before
    // the next reset. That gap lets the tail of one burst play out; if it came after the reset, it
    // would count as the next onset and give a latency below zero.
    for (auto _ : state) {
        heard.Heard.reset();
        const Clock::time_point onset = Clock::now() + std::chrono::milliseconds(300);
        burst.SetOnset(onset);
        step(1.0);
        if (!heard.Heard) {
            state.SkipWithError("the burst was not heard");
            return;
        }
        latencies.push_back((Seconds(*heard.Heard) - Seconds(onset)) * 1000.0);
        step(0.5);
    }
    std::sort(latencies.begin(), latencies.end());
    double sum = 0.0;
    for (double l : latencies) {
        sum += l;
    }
    // With 20 samples, p50 is index 10 of the sorted list and p99 is index 20 * 99 / 100 = 19, the
    // largest. The list can't be empty here, as a burst that wasn't heard has already returned.
    state.counters["latency_ms"] = sum / static_cast<double>(latencies.size());
    state.counters["p50_ms"] = latencies[latencies.size() / 2];
    state.counters["p99_ms"] =
        latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
}
// The count is fixed because an iteration lasts 1.5 s by design, about 30 s in all. Most of that
// is sleep, which CPU time would leave out, hence the real time.
BENCHMARK(BM_MouthToEarOverLoopback)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
