#pragma once

#include "platform/engine.hpp"
#include "platform/voice.hpp"

namespace vellumbra {

// Shows the speaking icon (the renderer on this object's first child) exactly
// while the voice service reports the player of `_voiceView` as speaking, by
// switching the icon's object on and off.
class SpeakingIconHandler : public engine::Component {
public:
    engine::Handle<voice::VoiceView> _voiceView;

    engine::Handle<engine::Renderer> SpeakingIcon() const { return _speakingIcon; }

protected:
    void OnStart() override;
    void OnUpdate() override;

private:
    engine::Handle<engine::Renderer> _speakingIcon;
};

}  // namespace vellumbra
