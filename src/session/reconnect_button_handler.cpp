#include "session/reconnect_button_handler.hpp"

#include "session/networking_manager.hpp"

namespace vellumbra {

void ReconnectButtonHandler::OnCreate() {
    GetDevice().Service<net::RoomService>().AddCallbacks(*this, *this);
    if (_button) {
        _click = _button->AddClickAction([this] { Reconnect(); }, this);
    }
    // A lobby that opens finds the service still connected, or begins
    // connecting: either way there is nothing to reconnect yet.
    Show(false);
}

void ReconnectButtonHandler::OnDestroy() {
    GetDevice().Service<net::RoomService>().RemoveCallbacks(*this);
    if (_button && _click) {
        _button->RemoveClickAction(_click);
    }
}

void ReconnectButtonHandler::Show(bool shown) {
    if (_button) {
        _button->Object().SetActive(shown);
    }
}

bool ReconnectButtonHandler::Reconnect() {
    engine::Handle<NetworkingManager> manager = NetworkingManager::Instance(GetDevice());
    if (!manager || !manager->Reconnect()) {
        return false;
    }
    Show(false);
    if (_connectionUI) {
        _connectionUI->BeginConnecting();
    }
    return true;
}

void ReconnectButtonHandler::OnDisconnected(net::DisconnectCause) {
    Show(true);
}

}  // namespace vellumbra
