#include "vellumbra/voice/audio_output.hpp"

#include <cmath>

#include "vellumbra/voice/voice_frame.hpp"

namespace vellumbra::voice {

int NullAudioOutput::FramesWanted(double now) {
    if (!_started) {
        _started = true;
        _start = now;
    }
    const auto due =
        static_cast<long long>(std::floor((now - _start) * 1000.0 / VOICE_FRAME_MS + 1e-6)) + 1;
    // After a long stall (a debugger, a suspended process) the lost time is
    // not played out in a burst.
    constexpr long long MAX_BACKLOG = 10;
    if (due - _frames > MAX_BACKLOG) {
        _frames = due - MAX_BACKLOG;
    }
    return static_cast<int>(due > _frames ? due - _frames : 0);
}

void NullAudioOutput::Write(std::span<const float>) {
    ++_frames;
}

}  // namespace vellumbra::voice
