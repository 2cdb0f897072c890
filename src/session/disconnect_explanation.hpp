#pragma once

#include <string>

#include "platform/engine.hpp"
#include "platform/room.hpp"

namespace vellumbra {

// Where the user was when the connection ended: the next step differs.
enum class DisconnectPlace {
    Lobby,  // RECONNECT on the start screen tries again
    Room,   // LEAVE takes the user to the lobby, where RECONNECT is
};

// One line in plain words: why the connection ended (naming the server's
// address when it is known) and what the user can do next.
std::string DisconnectExplanation(net::DisconnectCause cause, const std::string& address,
                                  DisconnectPlace place);

// The dialog's text for a lost connection: "Disconnected from Servers. Error
// Info: " with the cause's name, then on the next line the explanation.
std::string DisconnectDialogMessage(engine::Device& device, net::DisconnectCause cause,
                                    DisconnectPlace place);

// Where the device's room service connects, as the user may read it
// ("HOST:PORT"): set by the program that configures the service; empty when
// not known.
struct ServerAddressNote {
    std::string Text;
};

}  // namespace vellumbra
