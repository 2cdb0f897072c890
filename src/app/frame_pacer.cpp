#include "app/frame_pacer.hpp"

#include <algorithm>

namespace vellumbra::app {

void FramePacer::SetLimit(int framesPerSecond) {
    if (framesPerSecond == _limit) {
        return;
    }
    _limit = std::max(framesPerSecond, 0);
    _period = _limit == 0 ? Clock::duration::zero()
                          : std::chrono::duration_cast<Clock::duration>(
                                std::chrono::duration<double>(1.0 / _limit));
    // The new period counts from the next frame, not from a schedule kept
    // under the old one.
    _started = false;
}

FramePacer::Clock::time_point FramePacer::NextFrameStart(Clock::time_point now) {
    if (_limit == 0) {
        return now;
    }
    if (!_started) {
        // The schedule starts here: this frame's successor begins at once,
        // each later one a period after the one before.
        _next = now;
        _started = true;
        return now;
    }
    _next += _period;
    if (_next < now) {
        _next = now;
    }
    return _next;
}

bool DecorativeMotionPacer::IsIdle(double seconds) const {
    return seconds - _inputAt >= IDLE_AFTER_SECONDS;
}

bool DecorativeMotionPacer::MayMove(double seconds) {
    // A clock that went back (a new run's time) restarts the schedule.
    const bool due =
        !_moved || seconds < _movedAt || seconds - _movedAt >= 1.0 / IDLE_UPDATES_PER_SECOND;
    if (!_enabled || !IsIdle(seconds) || due) {
        _movedAt = seconds;
        _moved = true;
        return true;
    }
    return false;
}

int EffectiveFrameLimit(int maxFps, int deviceTargetFps) {
    if (maxFps <= 0) {
        return 0;
    }
    if (deviceTargetFps > 0) {
        return std::min(maxFps, deviceTargetFps);
    }
    return maxFps;
}

}  // namespace vellumbra::app
