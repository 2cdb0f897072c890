#include "support/scenes/real_server_devices.hpp"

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
    device.Service<net::RoomService>().Configure(settings, net::CreateEnetClientLink("127.0.0.1", _port, transport));
    return device;
}

void RealServerDevices::Frame() {
    for (auto& device : _devices) {
        device->Get().StepFrame(FRAME_SECONDS);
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
    return [this](const std::function<bool()>& condition, double maxSeconds) { return RunUntil(condition, maxSeconds); };
}

}  // namespace vellumbra::testing
