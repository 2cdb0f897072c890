#pragma once

#include "platform/engine.hpp"
#include "platform/room.hpp"
#include "session/connection_ui_handler.hpp"

namespace vellumbra {

// RECONNECT on the start screen: hidden while a connection is under way or
// open, shown once a connection failed or was lost (the dialog saying why
// covers it until it is closed). A press hides it again, brings the
// connecting overlay back and connects once; nothing ever reconnects by
// itself.
class ReconnectButtonHandler : public engine::Component, public net::RoomListener {
public:
    static constexpr const char* RECONNECT_LABEL = "RECONNECT";

    // Scene settings: the button (its object is what shows and hides) and
    // the connecting overlay to bring back.
    engine::Handle<engine::Button> _button;
    engine::Handle<ConnectionUIHandler> _connectionUI;

    // What a press does; false when no attempt began (see
    // NetworkingManager::Reconnect).
    bool Reconnect();
    bool IsOffered() const { return _button && _button->Object().ActiveInHierarchy(); }

protected:
    void OnCreate() override;
    void OnDestroy() override;

private:
    void OnDisconnected(net::DisconnectCause cause) override;
    void Show(bool shown);

    engine::SubscriptionId _click;
};

}  // namespace vellumbra
