#pragma once

#include "app/app_options.hpp"

namespace vellumbra::app {

// Exit codes of the client beyond 0 (success) and 1 (a failure it reported).
inline constexpr int EXIT_USAGE = 2;  // bad command line
inline constexpr int EXIT_NO_DISPLAY =
    3;  // no window could open: scripts/run falls back to the demo

// Opens the window and runs the device in it until the window closes (or
// --frames / --bench-frames / --screenshot are done).
int RunWindowed(const AppOptions& options);
// Runs the device without a window: a script through the headless driver,
// or a number of frames (for --bench-frames and --screenshot), drawn
// off-screen when an OpenGL context can be made.
int RunHeadless(const AppOptions& options);

}  // namespace vellumbra::app
