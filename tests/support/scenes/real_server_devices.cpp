#include "support/scenes/real_server_devices.hpp"

#include <algorithm>
#include <thread>
#include <vellumbra/net/transport/enet_transport.hpp>

#include "platform/room.hpp"
#include "scenes/scenes.hpp"

namespace vellumbra::testing {

RealServerDevices::RealServerDevices(std::vector<std::string> serverArgs) {
    _port = _server.StartOnLoopback(std::move(serverArgs));
}

engine::Device& RealServerDevices::Add(const std::string& name, engine::DeviceProfile profile) {
    _devices.push_back(std::make_unique<TestDevice>(name, std::move(profile)));
    engine::Device& device = _devices.back()->Get();
    scenes::RegisterScenes(device);
    net::ClientSettings settings;
    net::EnetSettings transport;
    transport.PeerTimeoutMs = 5000;
    device.Service<net::RoomService>().Configure(
        settings, net::CreateEnetClientLink("127.0.0.1", _port, transport));
    return device;
}

void RealServerDevices::Frame() {
    // On a loaded machine frames run late; the next steps cover the wall time
    // that passed, a little at a time, so that device time keeps up with the
    // server's clock (a countdown read on a device would lag it otherwise).
    constexpr double MOST_CATCH_UP_SECONDS = 0.05;
    double step = FRAME_SECONDS;
    auto now = std::chrono::steady_clock::now();
    if (now > _next) {
        double late =
            std::min(std::chrono::duration<double>(now - _next).count(), MOST_CATCH_UP_SECONDS);
        step += late;
        _next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(late));
    }
    for (auto& device : _devices) {
        device->Get().StepFrame(step);
    }
    _next += std::chrono::milliseconds(10);
    std::this_thread::sleep_until(_next);
}

bool RealServerDevices::RunUntil(const std::function<bool()>& condition, double maxSeconds) {
    _next = std::chrono::steady_clock::now();
    for (int i = 0; i < static_cast<int>(maxSeconds / FRAME_SECONDS) && !condition(); ++i) {
        Frame();
    }
    return condition();
}

void RealServerDevices::RunSeconds(double seconds) {
    RunUntil([] { return false; }, seconds);
}

scenes::LobbyControls::FrameRunner RealServerDevices::Runner() {
    return [this](const std::function<bool()>& condition, double maxSeconds) {
        return RunUntil(condition, maxSeconds);
    };
}

}  // namespace vellumbra::testing
