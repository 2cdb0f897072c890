/*
 * Turns a disconnect cause, the server's address and the user's place into dialog text. The dialog
 * function takes the address from the device's ServerAddressNote and puts a heading with the
 * cause's name above the explanation. The explanation joins a sentence chosen by cause to a next
 * step chosen by place, and an empty address drops out of the wording.
 */
#include "session/disconnect_explanation.hpp"

#include <cctype>

namespace vellumbra {

namespace {

std::string Why(net::DisconnectCause cause, const std::string& address) {
    // Begins in lower case because some sentences use it in the middle; DisconnectExplanation
    // raises the first letter for those that open with it.
    const std::string server = address.empty() ? "the server" : "the server at " + address;
    switch (cause) {
        case net::DisconnectCause::ConnectFailed:
            return "The server could not be reached at " +
                   (address.empty() ? "its address" : address) +
                   ": it may not be running, or the address is wrong.";
        case net::DisconnectCause::ServerShutdown:
            return "The server stopped.";
        case net::DisconnectCause::Timeout:
            return "The connection timed out: " + server + " stopped answering.";
        case net::DisconnectCause::Kicked:
            return "The server's operator ended the connection.";
        case net::DisconnectCause::VersionMismatch:
            return "This app's version is not the one " + server + " accepts: update the app.";
        case net::DisconnectCause::ProtocolMismatch:
        case net::DisconnectCause::IdentityMismatch:
            return server + " is not a room server for this app or this version of it.";
        case net::DisconnectCause::ServerFull:
            return "The server is full.";
        case net::DisconnectCause::MalformedMessages:
        case net::DisconnectCause::RateLimitExceeded:
        case net::DisconnectCause::BacklogExceeded:
            return "The server ended the connection: it could not keep up with this app's "
                   "messages.";
        // These two name no failure, so they leave the switch for the general sentence, as does a
        // value without a case.
        case net::DisconnectCause::None:
        case net::DisconnectCause::ClientLeft:
            break;
    }
    return "The connection was closed.";
}

}  // namespace

std::string DisconnectExplanation(net::DisconnectCause cause, const std::string& address,
                                  DisconnectPlace place) {
    std::string line = Why(cause, address);
    if (!line.empty()) {
        // The cast to unsigned char matters: toupper is undefined for negative values other than
        // EOF, and a plain char may hold one.
        line[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(line[0])));
    }
    switch (place) {
        case DisconnectPlace::Lobby:
            return line + " Close this, then press RECONNECT to try again.";
        case DisconnectPlace::Room:
            return line + " LEAVE takes you to the lobby, where RECONNECT tries again.";
    }
    // Reached only by a value outside the two places: the reason then stands without a next step.
    return line;
}

std::string DisconnectDialogMessage(engine::Device& device, net::DisconnectCause cause,
                                    DisconnectPlace place) {
    return std::string("Disconnected from Servers. Error Info: ") +
           net::DisconnectCauseName(cause) + "\n" +
           DisconnectExplanation(cause, device.State<ServerAddressNote>().Text, place);
}

}  // namespace vellumbra
