#pragma once

#include "platform/engine.hpp"

namespace vellumbra::app {

// For frame-time measurements: `count` finished strokes of `points` points
// each, drawn by the local player on the first drawable surface, on this
// device only. Needs the local player (enter the room first); false without it.
bool AddBenchStrokes(engine::Device& device, int count, int points);

}  // namespace vellumbra::app
