#pragma once

#include "platform/engine.hpp"

namespace vellumbra {

// Closes and opens an eyelid mesh (shape 0) at random intervals: the first
// blink 1 s after the component first becomes active, then one every 2 to 8 s.
class EyeBlinkHandler : public engine::Component {
public:
    static constexpr float HALF_BLINK = 0.1f;  // seconds to close, and to open
    static constexpr float FIRST_BLINK_DELAY = 1.0f;
    static constexpr float MIN_BLINK_DELAY = 2.0f;
    static constexpr float MAX_BLINK_DELAY = 8.0f;

    // Starts one blink and schedules the next call of itself after a random
    // delay.
    void Blinker();

    // The delay drawn for the next blink; 0 before the first.
    float NextBlinkDelay() const { return _nextDelay; }

    engine::Handle<engine::MorphWeights> _meshRenderer;

protected:
    void OnCreate() override;
    void OnStart() override;

private:
    engine::Routine CallBlinkerAfter(float seconds);
    engine::Routine Blink();

    float timeDown = 0.0f;
    float timeUp = 0.0f;
    float _nextDelay = 0.0f;
    engine::RoutineHandle _blink;
};

}  // namespace vellumbra
