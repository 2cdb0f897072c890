#pragma once

#include <chrono>
#include <cstdint>

namespace vellumbra::engine {

// The device's time. The app runs it in real time (each frame measures the
// elapsed wall time); tests run it in fixed steps of a duration they choose.
// Nothing else in the engine reads a clock.
class Clock {
public:
    enum class Mode { FixedStep, RealTime };

    static constexpr double FIXED_DELTA_TIME = 0.02;  // one physics step
    // A frame longer than this is counted as this long, so that a stall does
    // not make physics and routines catch up through many steps at once.
    static constexpr double MAXIMUM_DELTA_TIME = 1.0 / 3.0;

    explicit Clock(Mode mode = Mode::FixedStep);

    Mode GetMode() const { return _mode; }

    // Begins a frame that lasted `realDelta` seconds (fixed-step mode), or that
    // lasted the wall time since the previous frame (real-time mode, argument
    // ignored).
    void BeginFrame(double realDelta);

    // Takes one physics step that is due, if any; returns false when caught up.
    bool TakeFixedStep();

    double Time() const { return _time; }                 // scaled game seconds since start
    double UnscaledTime() const { return _unscaledTime; }
    double RealTimeSinceStartup() const { return _realTime; }
    double DeltaTime() const { return _deltaTime; }       // scaled duration of this frame
    double UnscaledDeltaTime() const { return _unscaledDeltaTime; }
    double FixedTime() const { return _fixedTime; }
    std::uint64_t FrameCount() const { return _frameCount; }

    double TimeScale() const { return _timeScale; }
    // 0 freezes game time (and physics steps); negative values are taken as 0.
    void SetTimeScale(double scale) { _timeScale = scale < 0.0 ? 0.0 : scale; }

private:
    Mode _mode;
    std::chrono::steady_clock::time_point _lastTick;
    bool _ticked = false;
    double _time = 0.0;
    double _unscaledTime = 0.0;
    double _realTime = 0.0;
    double _deltaTime = 0.0;
    double _unscaledDeltaTime = 0.0;
    double _fixedTime = 0.0;
    double _timeScale = 1.0;
    std::uint64_t _frameCount = 0;
};

}  // namespace vellumbra::engine
