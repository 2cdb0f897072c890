/*
 * Turns the root mean square of the voice output into the mouth's weight every frame, reusing the
 * buffer that OnStart sizes.
 */
#include "players/mouth_animation_handler.hpp"

#include <algorithm>
#include <cmath>

namespace vellumbra {

void MouthAnimationHandler::OnStart() {
    _voiceView = Object().GetComponent<voice::VoiceView>();
    AudioSrc = Object().GetComponent<engine::AudioSource>();
    // At least one sample, since OnUpdate divides by the buffer's size.
    AudioData.assign(static_cast<std::size_t>(std::max(SampleSize, 1)), 0.0f);
    if (_mouthRenderer) {
        _mouthRenderer->SetWeight(0, RESTING_WEIGHT);
    }
}

void MouthAnimationHandler::OnUpdate() {
    if (!_voiceView || !_voiceView->IsRecorderInUse() || !_voiceView->IsRecording() || !AudioSrc ||
        !_mouthRenderer) {
        return;
    }
    AudioSrc->GetOutputSamples(AudioData);
    double sum = 0.0;
    for (float sample : AudioData) {
        sum += double(sample) * sample;
    }
    const float rms = static_cast<float>(std::sqrt(sum / AudioData.size()));
    // Silence gives 20, an rms of 0.5 gives 60, and 1 or more gives 100.
    _mouthRenderer->SetWeight(0, RESTING_WEIGHT + 80.0f * std::clamp(rms, 0.0f, 1.0f));
}

}  // namespace vellumbra
