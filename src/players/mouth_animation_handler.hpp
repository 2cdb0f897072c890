#pragma once

#include <vector>

#include "platform/engine.hpp"
#include "platform/voice.hpp"

namespace vellumbra {

// Opens the mouth (shape 0 of its mesh) with the loudness of the player's
// voice output, while the player's voice view has a transmitting recorder in
// use; otherwise the mouth keeps its last weight (20 at rest).
class MouthAnimationHandler : public engine::Component {
public:
    static constexpr float RESTING_WEIGHT = 20.0f;

    int SampleSize = 1024;
    std::vector<float> AudioData;
    engine::Handle<engine::AudioSource> AudioSrc;
    engine::Handle<engine::MorphWeights> _mouthRenderer;

protected:
    void OnStart() override;
    void OnUpdate() override;

private:
    engine::Handle<voice::VoiceView> _voiceView;
};

}  // namespace vellumbra
