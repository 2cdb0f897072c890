#include "vellumbra/engine/clock.hpp"

#include <algorithm>

namespace vellumbra::engine {

Clock::Clock(Mode mode) : _mode(mode) {}

void Clock::BeginFrame(double realDelta) {
    if (_mode == Mode::RealTime) {
        auto now = std::chrono::steady_clock::now();
        realDelta = _ticked ? std::chrono::duration<double>(now - _lastTick).count() : 0.0;
        _lastTick = now;
        _ticked = true;
    }
    realDelta = std::max(realDelta, 0.0);
    _realTime += realDelta;
    _unscaledDeltaTime = std::min(realDelta, MAXIMUM_DELTA_TIME);
    _unscaledTime += _unscaledDeltaTime;
    _deltaTime = _unscaledDeltaTime * _timeScale;
    _time += _deltaTime;
    ++_frameCount;
}

bool Clock::TakeFixedStep() {
    // A small tolerance so that 0.02 s frames take exactly one step each
    // despite rounding in the running sums.
    if (_fixedTime + FIXED_DELTA_TIME > _time + 1e-9) {
        return false;
    }
    _fixedTime += FIXED_DELTA_TIME;
    return true;
}

}  // namespace vellumbra::engine
