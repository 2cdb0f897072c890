#pragma once

#include "platform/engine.hpp"

namespace vellumbra::app {

// Opens the default audio output (and, when `openMicrophone`, the default
// microphone) through SDL2 for the device's voice: float, 48 kHz, mono. Each
// device that cannot be opened is said once in the log, and the voice then
// plays into no output or captures nothing; the client runs on either way.
void OpenSdlAudio(engine::Device& device, bool openMicrophone);

}  // namespace vellumbra::app
