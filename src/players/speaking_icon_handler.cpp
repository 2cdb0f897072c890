#include "players/speaking_icon_handler.hpp"

namespace vellumbra {

void SpeakingIconHandler::OnStart() {
    if (Object().ChildCount() > 0) {
        _speakingIcon = Object().Child(0)->GetComponent<engine::Renderer>();
    }
    OnUpdate();
}

void SpeakingIconHandler::OnUpdate() {
    if (_speakingIcon) {
        _speakingIcon->SetEnabled(_voiceView && _voiceView->IsSpeaking());
    }
}

}  // namespace vellumbra
