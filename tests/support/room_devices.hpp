#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <vellumbra/net/transport/local_network.hpp>
#include <vellumbra/room/room_service.hpp>

#include "support/test_device.hpp"

namespace vellumbra::testing {

// Several headless devices and the server core, wired through the in-process
// network and stepped together: each frame steps every device, then the
// network at the first device's time. Make every device before the first
// frame: the network runs on one clock, so all devices' clocks must start
// together.
class RoomDevices {
public:
    static constexpr double FRAME_SECONDS = 0.01;

    explicit RoomDevices(net::ServerSettings settings = {});
    RoomDevices(const RoomDevices&) = delete;
    RoomDevices& operator=(const RoomDevices&) = delete;

    // A new device named `name` whose room service is configured with
    // `settings` and a link to the network (with `conditions`). Its scenes are
    // left to the test.
    engine::Device& Add(const std::string& name, engine::DeviceProfile profile = {},
                        net::ClientSettings settings = {}, net::LinkConditions conditions = {});

    std::size_t Count() const { return _devices.size(); }
    engine::Device& operator[](std::size_t index) { return _devices.at(index)->Get(); }
    net::LocalNetwork& Network() { return _network; }
    static net::RoomService& Service(engine::Device& device) {
        return device.Service<net::RoomService>();
    }

    void Frame();
    void Run(int frames);
    // Frames until `seconds` of device time have passed.
    void RunSeconds(double seconds);
    // Frames until `condition` holds, at most `maxFrames`; says whether it does.
    bool RunUntil(const std::function<bool()>& condition, int maxFrames = 1000);

private:
    net::LocalNetwork _network;
    std::vector<std::unique_ptr<TestDevice>> _devices;
};

}  // namespace vellumbra::testing
