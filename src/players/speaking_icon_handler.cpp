#include "players/speaking_icon_handler.hpp"

namespace vellumbra {

void SpeakingIconHandler::OnStart() {
    if (Object().ChildCount() > 0) {
        _speakingIcon = Object().Child(0)->GetComponent<engine::Renderer>();
    }
    OnUpdate();
}

void SpeakingIconHandler::OnUpdate() {
    // The icon's object, not its renderer: the player hides and shows its
    // renderers as a whole, and a hidden player shows no icon either.
    if (_speakingIcon) {
        _speakingIcon->Object().SetActive(_voiceView && _voiceView->IsSpeaking());
    }
}

}  // namespace vellumbra
