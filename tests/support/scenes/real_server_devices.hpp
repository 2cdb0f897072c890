#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "scenes/lobby_controls.hpp"
#include "support/server_process.hpp"
#include "support/test_device.hpp"

namespace vellumbra::testing {

// Headless devices with the system's scenes, each connected over ENet to one
// real vellumbra-server on 127.0.0.1. Frames follow the wall clock, so device
// time and the transport's timers agree; every wait is bounded.
class RealServerDevices {
public:
    static constexpr double FRAME_SECONDS = 0.01;

    // Starts the server; Port() is 0 (and ServerError() says why) on failure.
    explicit RealServerDevices(std::vector<std::string> serverArgs = {"--max-peers-per-address", "16"});

    std::uint16_t Port() const { return _port; }
    std::string ServerError() const { return _server.Error + _server.Output; }
    ServerProcess& Server() { return _server; }

    // A device with the scenes registered and the room service pointed at the
    // server; its lobby is not loaded yet.
    engine::Device& Add(const std::string& name, engine::DeviceProfile profile = {});

    void Frame();
    bool RunUntil(const std::function<bool()>& condition, double maxSeconds = 10.0);
    void RunSeconds(double seconds);
    scenes::LobbyControls::FrameRunner Runner();

private:
    ServerProcess _server;
    std::uint16_t _port = 0;
    std::vector<std::unique_ptr<TestDevice>> _devices;
    std::chrono::steady_clock::time_point _next = std::chrono::steady_clock::now();
};

}  // namespace vellumbra::testing
