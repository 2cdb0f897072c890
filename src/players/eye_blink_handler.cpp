/*
 * Two routines drive the eyelid: a timer chain, in which Blinker starts a blink and waits out a
 * random delay before it runs again, and Blink, which moves the weight frame by frame. Successive
 * blinks share timeDown and timeUp, so two running at once would advance each other's times.
 */
#include "players/eye_blink_handler.hpp"

namespace vellumbra {

void EyeBlinkHandler::OnCreate() {
    _meshRenderer = Object().GetComponent<engine::MorphWeights>();
}

void EyeBlinkHandler::OnStart() {
    GetDevice().GetLog().Info("Eyelid " + Object().Name() + " has " +
                              std::to_string(_meshRenderer ? _meshRenderer->ShapeCount() : 0) +
                              " blend shapes");
    StartRoutine(CallBlinkerAfter(FIRST_BLINK_DELAY));
}

engine::Routine EyeBlinkHandler::CallBlinkerAfter(float seconds) {
    co_await engine::WaitSeconds{seconds};
    Blinker();
}

void EyeBlinkHandler::Blinker() {
    // A blink still under way when the next is due gives way to it.
    StopRoutine(_blink);
    _blink = StartRoutine(Blink());
    _nextDelay = GetDevice().GetRandom().Range(MIN_BLINK_DELAY, MAX_BLINK_DELAY);
    StartRoutine(CallBlinkerAfter(_nextDelay));
}

engine::Routine EyeBlinkHandler::Blink() {
    timeDown = 0.0f;
    timeUp = 0.0f;
    const engine::Clock& clock = GetDevice().GetClock();
    while (timeDown < HALF_BLINK) {
        if (_meshRenderer) {
            // The weight follows elapsed time, not a frame count: 0.05 s into the half it is half
            // the maximum.
            _meshRenderer->SetWeight(0,
                                     engine::MorphWeights::MAXIMUM_WEIGHT * timeDown / HALF_BLINK);
        }
        co_await engine::NextFrame{};
        timeDown += static_cast<float>(clock.DeltaTime());
    }
    while (timeUp < HALF_BLINK) {
        if (_meshRenderer) {
            _meshRenderer->SetWeight(
                0, engine::MorphWeights::MAXIMUM_WEIGHT * (1.0f - timeUp / HALF_BLINK));
        }
        co_await engine::NextFrame{};
        timeUp += static_cast<float>(clock.DeltaTime());
    }
    // The last pass above leaves a weight a little over 0, so the lid is set fully open here.
    if (_meshRenderer) {
        _meshRenderer->SetWeight(0, 0.0f);
    }
}

}  // namespace vellumbra
