#pragma once

#include "platform/engine.hpp"
#include "platform/room.hpp"
#include "ui/ui_fader.hpp"

namespace vellumbra {

// The connecting overlay: shows the animated "CONNECTING TO SERVERS" until the
// room service's connected notification, then "CONNECTION SUCCESSFUL" while
// the overlay fades out (0.3 s), letting input through from the notification
// on. Every lobby load starts again at connecting. Below the waiting text a
// detail line names the address being reached and the seconds spent; a
// connection that fails fades the overlay out, so the start screen (with
// RECONNECT) and the dialog saying why are what the user sees.
class ConnectionUIHandler : public engine::Component, public net::RoomListener {
public:
    static constexpr const char* CONNECTING_WORD = "CONNECTING TO SERVERS";
    static constexpr const char* CONNECTED_TEXT = "CONNECTION SUCCESSFUL";

    // Scene setting: the overlay. Its instruction line is the first label
    // among the descendants of the overlay's first child.
    engine::Handle<UIFader> _connectionPanel;
    // Scene setting, optional: the detail line ("Reaching HOST:PORT, N s").
    engine::Handle<engine::Label> _detailText;

    // A new attempt begins (RECONNECT): the overlay comes back at connecting,
    // its seconds counted from now.
    void BeginConnecting();

    bool IsConnected() const { return _isConnected; }
    engine::Handle<engine::Label> InstructionText() const { return _instructionText; }

protected:
    void OnCreate() override;
    void OnStart() override;
    void OnUpdate() override;
    void OnDestroy() override;

private:
    void OnConnected() override;
    void OnDisconnected(net::DisconnectCause cause) override;
    void FindInstructionText();
    void ShowDetail();

    int _dotsCount = 0;
    engine::Handle<engine::Label> _instructionText;
    bool _isConnected = false;
    bool _isConnecting = true;
    double _connectingSince = 0.0;  // real seconds since start-up
};

}  // namespace vellumbra
