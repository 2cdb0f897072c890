#pragma once

#include <chrono>

namespace vellumbra::app {

// Paces a frame loop to a frame-rate limit: after each frame it tells how long
// to sleep so that frames begin one period apart. Time is passed in, so the
// arithmetic runs on any clock.
class FramePacer {
public:
    using Clock = std::chrono::steady_clock;

    // `framesPerSecond` 0 (or less) is unlimited: the loop never waits.
    explicit FramePacer(int framesPerSecond = 0) { SetLimit(framesPerSecond); }

    // A new limit takes effect from the next frame.
    void SetLimit(int framesPerSecond);
    int Limit() const { return _limit; }

    // The moment the next frame may begin, given that the frame just ended at
    // `now`; `now` itself when unlimited or when the loop runs late. A late
    // frame is not made up by hurrying the next ones.
    Clock::time_point NextFrameStart(Clock::time_point now);

private:
    int _limit = 0;
    Clock::duration _period{};
    Clock::time_point _next{};
    bool _started = false;
};

// When decorative motion (a background's scrolling texture) may be shown at a
// new place: every frame while the user is active, a few times a second once
// no input has come for a while, and at once again when input comes. Seconds
// of real time are passed in, so the arithmetic runs on any clock. Disabled
// (headless runs, benchmarks), the motion shows every frame.
class DecorativeMotionPacer {
public:
    static constexpr double IDLE_AFTER_SECONDS = 3.0;
    static constexpr double IDLE_UPDATES_PER_SECOND = 2.0;

    void SetEnabled(bool enabled) { _enabled = enabled; }
    // The user pressed, typed, moved or scrolled at `seconds`.
    void NoteInput(double seconds) { _inputAt = seconds; }
    bool IsIdle(double seconds) const;
    // True: the motion moves to its current place in the frame drawn at
    // `seconds`; false: it stays where it was last shown.
    bool MayMove(double seconds);

private:
    bool _enabled = false;
    double _inputAt = 0.0;
    double _movedAt = 0.0;
    bool _moved = false;
};

// The frame-rate limit of the desktop loop: the user's --max-fps (0:
// unlimited), lowered to the device's own target rate when that is lower (a
// simulated phone runs at the phone's rate).
int EffectiveFrameLimit(int maxFps, int deviceTargetFps);

}  // namespace vellumbra::app
