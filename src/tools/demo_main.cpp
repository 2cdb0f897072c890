// vellumbra-demo: two headless devices and a room server in one process. Ann
// opens the lobby, waits for the connection, presses START, types her name and
// the room "Lab" and creates it; Bob does the same a moment later, finds "Lab"
// already there and joins it. Every device prints its developer log, so the
// run shows the system's own lines: connection, lobby, room checks, joins.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <vellumbra/net/transport/local_network.hpp>

#include "platform/engine.hpp"
#include "platform/room.hpp"
#include "scenes/lobby_controls.hpp"
#include "scenes/scenes.hpp"

namespace {

using namespace vellumbra;

constexpr double FRAME_SECONDS = 1.0 / 60.0;

class Demo {
public:
    explicit Demo(bool paced) : _paced(paced) {
        _folder = std::filesystem::temp_directory_path() / ("vellumbra-demo-" + std::to_string(::getpid()));
    }
    ~Demo() {
        _devices.clear();
        std::error_code ignored;
        std::filesystem::remove_all(_folder, ignored);
    }

    engine::Device& Add(const std::string& name) {
        engine::DeviceProfile profile;
        profile.Name = name;
        profile.DataFolder = _folder / name;
        _devices.push_back(std::make_unique<engine::Device>(profile));
        engine::Device& device = *_devices.back();
        scenes::RegisterScenes(device);
        net::ClientSettings settings;
        device.Service<net::RoomService>().Configure(settings, _network.CreateLink({.LatencyMs = 20, .JitterMs = 5}));
        device.Scenes().Load(scenes::LOBBY_SCENE);
        return device;
    }

    void Frame() {
        for (auto& device : _devices) {
            device->StepFrame(FRAME_SECONDS);
        }
        _network.Step(_devices.front()->Service<net::RoomService>().NowMs());
        if (_paced) {
            _next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(FRAME_SECONDS));
            std::this_thread::sleep_until(_next);
        }
    }
    bool RunUntil(const std::function<bool()>& condition, double maxSeconds = 10.0) {
        for (double t = 0; t < maxSeconds && !condition(); t += FRAME_SECONDS) {
            Frame();
        }
        return condition();
    }
    void RunSeconds(double seconds) {
        RunUntil([] { return false; }, seconds);
    }

    // What a user does in the lobby: start, type, wait for the room check,
    // press the button; true once the room scene runs.
    bool EnterRoom(engine::Device& device, const std::string& name, const std::string& room) {
        scenes::LobbyControls lobby(device);
        auto run = [this](const std::function<bool()>& condition, double maxSeconds) {
            return RunUntil(condition, maxSeconds);
        };
        if (!lobby.PressStart(run)) {
            std::fprintf(stderr, "vellumbra-demo: %s never got a connection\n", device.Profile().Name.c_str());
            return false;
        }
        std::string action = lobby.AskForRoom(run, name, room);
        device.GetLog().Info("{} sees \"{}\" and presses {}", name, lobby.Instruction(), action);
        lobby.CreateJoinButton()->Click();
        return RunUntil([&] { return lobby.IsInRoomScene(); });
    }

private:
    bool _paced;
    std::filesystem::path _folder;
    net::LocalNetwork _network;
    std::vector<std::unique_ptr<engine::Device>> _devices;
    std::chrono::steady_clock::time_point _next = std::chrono::steady_clock::now();
};

int Run(bool paced) {
    Demo demo(paced);
    engine::Device& ann = demo.Add("ann");
    engine::Device& bob = demo.Add("bob");
    if (!demo.EnterRoom(ann, "Ann", "Lab") || !demo.EnterRoom(bob, "Bob", "Lab")) {
        return 1;
    }
    demo.RunSeconds(0.5);
    const auto& peers = bob.Service<net::RoomService>().Client().Peers();
    std::string names;
    for (const auto& [number, peer] : peers) {
        names += (names.empty() ? "" : ", ") + peer.Nickname;
    }
    bob.GetLog().Info("Room \"Lab\" holds {} peers: {}", peers.size(), names);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool paced = true;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::puts("usage: vellumbra-demo [--fast]\n"
                      "  Two headless devices meet in the room \"Lab\" through an in-process server.\n"
                      "  --fast  step the frames without waiting for the wall clock");
            return 0;
        }
        if (arg == "--fast") {
            paced = false;
        } else {
            std::fprintf(stderr, "vellumbra-demo: unknown argument \"%s\" (try --help)\n", argv[i]);
            return 2;
        }
    }
    return Run(paced);
}
