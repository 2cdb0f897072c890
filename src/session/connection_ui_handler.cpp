#include "session/connection_ui_handler.hpp"

#include "ui/waiting_text.hpp"

namespace vellumbra {

void ConnectionUIHandler::OnCreate() {
    // Cleared here rather than at start: a connected notification that
    // arrives between creation and start must not be undone by the start.
    _isConnected = false;
    GetDevice().Service<net::RoomService>().AddCallbacks(*this, *this);
}

void ConnectionUIHandler::OnStart() {
    if (_connectionPanel) {
        _connectionPanel->Object().SetActive(true);
    }
    FindInstructionText();
}

void ConnectionUIHandler::OnDestroy() {
    GetDevice().Service<net::RoomService>().RemoveCallbacks(*this);
}

void ConnectionUIHandler::FindInstructionText() {
    if (_instructionText || !_connectionPanel) {
        return;
    }
    engine::SceneObject& panel = _connectionPanel->Object();
    if (panel.ChildCount() == 0) {
        GetDevice().GetLog().Warning("The connection panel {} has no instruction line",
                                     panel.Name());
        return;
    }
    _instructionText =
        panel.Child(0)->GetComponentInChildren<engine::Label>(engine::Inactive::Include);
}

void ConnectionUIHandler::OnUpdate() {
    if (_isConnected || !_instructionText) {
        return;
    }
    const double seconds = GetDevice().GetClock().RealTimeSinceStartup();
    _dotsCount = WaitingDotCount(seconds);
    _instructionText->Text = WaitingText(CONNECTING_WORD, seconds);
}

void ConnectionUIHandler::OnConnected() {
    _isConnected = true;
    FindInstructionText();
    if (_instructionText) {
        _instructionText->Text = CONNECTED_TEXT;
    }
    if (_connectionPanel) {
        _connectionPanel->FadeOut();
        // START turns pressable under the overlay now: a press on it while
        // the overlay fades must reach it, not the fading overlay.
        _connectionPanel->DeactivateCanvas();
    }
}

}  // namespace vellumbra
