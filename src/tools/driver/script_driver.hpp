#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>

#include "platform/engine.hpp"

namespace vellumbra::tools {

// How the driver advances its device: the program that runs it decides (a
// windowed client also draws, a headless one may pace to real time).
struct DriverOptions {
    // Steps the device by one frame; empty steps it by 1/60 s.
    std::function<void()> StepFrame;
    // Between commands, keep stepping frames until the next line arrives,
    // instead of standing still: a client that waits for another process
    // then lives on. StepFrame paces those frames (empty: 1/60 s of device
    // time and of real time each).
    bool Realtime = false;
};

// Bounds on what one script line can ask for.
inline constexpr std::size_t MAX_LINE_BYTES = 64u << 10;
inline constexpr int MAX_JSON_DEPTH = 16;
inline constexpr double MAX_WAIT_SECONDS = 600.0;
inline constexpr int MAX_WAIT_FRAMES = 36000;
inline constexpr std::size_t MAX_LISTED_OBJECTS = 5000;

// Runs the headless driver: reads one JSON command per line from `in`, runs it
// against `device` and writes one JSON answer line per command to `out`, until
// the input ends or a "quit" command. Returns 0 when every command succeeded,
// else 1. The commands are listed in docs/driver.md; a bad line is answered
// with an error and the script goes on.
int RunScript(engine::Device& device, std::istream& in, std::ostream& out,
              const DriverOptions& options = {});

}  // namespace vellumbra::tools
