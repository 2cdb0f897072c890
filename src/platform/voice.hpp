#pragma once

// The voice service as features see it: the room's voice connection with its
// state and primary recorder, and the recorder with its transmit switch.

#include "vellumbra/voice/audio_output.hpp"
#include "vellumbra/voice/audio_ring.hpp"
#include "vellumbra/voice/microphone.hpp"
#include "vellumbra/voice/recorder.hpp"
#include "vellumbra/voice/voice_connection.hpp"
#include "vellumbra/voice/voice_service.hpp"
#include "vellumbra/voice/voice_view.hpp"
