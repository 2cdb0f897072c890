#pragma once

#include <functional>
#include <iosfwd>

#include "platform/engine.hpp"

namespace vellumbra::tools {

// How the driver advances its device: the program that runs it decides (a
// windowed client also draws, a headless one may pace to real time).
struct DriverOptions {
    // Steps the device by one frame; empty steps it by 1/60 s.
    std::function<void()> StepFrame;
};

// Runs the headless driver: reads one JSON command per line from `in`, runs it
// against `device` and writes one JSON answer line per command to `out`, until
// the input ends or a "quit" command. Returns 0 when every command succeeded,
// else 1.
int RunScript(engine::Device& device, std::istream& in, std::ostream& out, const DriverOptions& options = {});

}  // namespace vellumbra::tools
