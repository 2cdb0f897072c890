/*
 * Steps a group of devices and an in-process network in lockstep. Add creates a device and links
 * its room service to the network; each Frame then advances the devices in the order they were
 * added, and the network last. The other run methods are loops over Frame.
 */
#include "support/room_devices.hpp"

#include <cmath>
#include <utility>

namespace vellumbra::testing {

RoomDevices::RoomDevices(net::ServerSettings settings) : _network(std::move(settings)) {}

engine::Device& RoomDevices::Add(const std::string& name, engine::DeviceProfile profile,
                                 net::ClientSettings settings, net::LinkConditions conditions) {
    // Held by pointer, so references returned earlier stay valid when the vector grows.
    _devices.push_back(std::make_unique<TestDevice>(name, std::move(profile)));
    engine::Device& device = _devices.back()->Get();
    Service(device).Configure(std::move(settings), _network.CreateLink(conditions));
    return device;
}

void RoomDevices::Frame() {
    for (auto& device : _devices) {
        device->Get().StepFrame(FRAME_SECONDS);
    }
    if (!_devices.empty()) {
        _network.Step(Service(_devices.front()->Get()).NowMs());
    }
}

void RoomDevices::Run(int frames) {
    for (int i = 0; i < frames; ++i) {
        Frame();
    }
}

void RoomDevices::RunSeconds(double seconds) {
    // Rounded, since a quotient just below a whole number would otherwise lose a frame; 0.5 s
    // gives 50 frames.
    Run(static_cast<int>(std::lround(seconds / FRAME_SECONDS)));
}

bool RoomDevices::RunUntil(const std::function<bool()>& condition, int maxFrames) {
    // Tested before each frame, so a condition that already holds costs none. It is called again
    // for the result and should have no side effects.
    for (int i = 0; i < maxFrames && !condition(); ++i) {
        Frame();
    }
    return condition();
}

}  // namespace vellumbra::testing
