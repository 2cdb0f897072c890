#include "session/connection_ui_handler.hpp"

#include <cmath>

#include "session/disconnect_explanation.hpp"
#include "ui/waiting_text.hpp"

namespace vellumbra {

void ConnectionUIHandler::OnCreate() {
    // Cleared here rather than at start: a connected notification that
    // arrives between creation and start must not be undone by the start.
    _isConnected = false;
    _isConnecting = true;
    _connectingSince = GetDevice().GetClock().RealTimeSinceStartup();
    GetDevice().Service<net::RoomService>().AddCallbacks(*this, *this);
}

void ConnectionUIHandler::BeginConnecting() {
    _isConnected = false;
    _isConnecting = true;
    _connectingSince = GetDevice().GetClock().RealTimeSinceStartup();
    if (_connectionPanel) {
        _connectionPanel->Object().SetActive(true);
        _connectionPanel->FadeIn();
    }
    OnUpdate();
}

void ConnectionUIHandler::ShowDetail() {
    if (!_detailText) {
        return;
    }
    const std::string& address = GetDevice().State<ServerAddressNote>().Text;
    const double seconds = GetDevice().GetClock().RealTimeSinceStartup() - _connectingSince;
    const long whole = std::lround(std::floor(std::max(seconds, 0.0)));
    _detailText->Text = "Reaching " + (address.empty() ? std::string("the room server") : address) +
                        ", " + std::to_string(whole) + " s";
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
    if (_isConnected || !_isConnecting) {
        return;
    }
    ShowDetail();
    if (!_instructionText) {
        return;
    }
    const double seconds = GetDevice().GetClock().RealTimeSinceStartup();
    _dotsCount = WaitingDotCount(seconds);
    _instructionText->Text = WaitingText(CONNECTING_WORD, seconds);
}

void ConnectionUIHandler::OnConnected() {
    _isConnected = true;
    _isConnecting = false;
    if (_detailText) {
        _detailText->Text.clear();
    }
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

void ConnectionUIHandler::OnDisconnected(net::DisconnectCause) {
    _isConnected = false;
    _isConnecting = false;
    if (_detailText) {
        _detailText->Text.clear();
    }
    // Waiting on would be a dead end: the dialog says why, and the start
    // screen's RECONNECT under the overlay tries again.
    if (_connectionPanel) {
        _connectionPanel->FadeOut();
        _connectionPanel->DeactivateCanvas();
    }
}

}  // namespace vellumbra
