#pragma once

#include "platform/engine.hpp"
#include "platform/room.hpp"
#include "ui/ui_fader.hpp"

namespace vellumbra {

// The connecting overlay: shows the animated "CONNECTING TO SERVERS" until the
// room service's connected notification, then "CONNECTION SUCCESSFUL" while
// the overlay fades out (0.3 s), letting input through from the notification
// on. Every lobby load starts again at connecting.
class ConnectionUIHandler : public engine::Component, public net::RoomListener {
public:
    static constexpr const char* CONNECTING_WORD = "CONNECTING TO SERVERS";
    static constexpr const char* CONNECTED_TEXT = "CONNECTION SUCCESSFUL";

    // Scene setting: the overlay. Its instruction line is the first label
    // among the descendants of the overlay's first child.
    engine::Handle<UIFader> _connectionPanel;

    bool IsConnected() const { return _isConnected; }
    engine::Handle<engine::Label> InstructionText() const { return _instructionText; }

protected:
    void OnCreate() override;
    void OnStart() override;
    void OnUpdate() override;
    void OnDestroy() override;

private:
    void OnConnected() override;
    void FindInstructionText();

    int _dotsCount = 0;
    engine::Handle<engine::Label> _instructionText;
    bool _isConnected = false;
};

}  // namespace vellumbra
