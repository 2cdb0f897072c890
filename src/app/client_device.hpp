#pragma once

#include <memory>

#include "app/app_options.hpp"
#include "app/embedded_server.hpp"
#include "platform/engine.hpp"

namespace vellumbra::app {

// One running client device and, when no server was given, the room server
// it started for itself. The windowed and the headless client set it up the
// same way; only what feeds and draws it differs.
struct ClientDevice {
    // Declared first so that it goes last: the device says goodbye to it.
    std::unique_ptr<EmbeddedServer> Server;
    std::unique_ptr<engine::Device> Device;
    DeviceKind Kind = DeviceKind::Desktop;
};

// What a device of this kind reports: desktop build or phone, development
// editor or not, its data folder and log name. Real-time clock: the client
// runs on the wall clock.
engine::DeviceProfile ProfileFor(const AppOptions& options);

// Registers the scenes on the device and sets up the simulated AR hardware
// and sensors of its kind. Call once, before the room service and the lobby.
void PrepareDevice(engine::Device& device, DeviceKind kind);

// Makes the device, registers the scenes, sets up the simulated AR hardware
// of its kind, starts the in-process room server when no --server was given,
// connects the room service and loads the lobby. Fails (with the reason) when
// the in-process server cannot start.
engine::Result<ClientDevice> CreateClientDevice(const AppOptions& options);

}  // namespace vellumbra::app
