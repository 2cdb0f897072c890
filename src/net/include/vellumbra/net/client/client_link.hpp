#pragma once

#include <cstdint>
#include <vector>
#include <vellumbra/net/protocol.hpp>

namespace vellumbra::net {

// Something that happened on a client's link since the last poll.
struct LinkEvent {
    enum class Kind : std::uint8_t { Connected, Received, Disconnected };
    Kind What = Kind::Received;
    Channel Lane = Channel::Reliable;
    std::vector<std::uint8_t> Bytes;
    // For Disconnected: why, as far as the link knows (Timeout, ConnectFailed,
    // ClientLeft); a Goodbye received before it names the server's cause.
    DisconnectCause Cause = DisconnectCause::None;
};

// A client's end of a connection to the room server: the in-process network
// or ENet. Sends are queued until Flush; Poll returns what arrived. Driven by
// the caller's clock, from one thread.
class ClientLink {
public:
    virtual ~ClientLink() = default;
    // Begins connecting; Connected or Disconnected(ConnectFailed) follows.
    virtual void Connect(std::int64_t nowMs) = 0;
    // Ends the connection after what was already flushed; no events follow.
    virtual void Disconnect(std::int64_t nowMs) = 0;
    virtual void Send(Channel lane, std::vector<std::uint8_t> bytes) = 0;
    virtual void Flush(std::int64_t nowMs) = 0;
    virtual std::vector<LinkEvent> Poll(std::int64_t nowMs) = 0;
    // A descriptor that turns readable when traffic for this link arrives,
    // for callers that wait on many links at once; -1 when the link has none
    // (the in-process network) or is not connecting or connected. Valid
    // until the next Connect or Disconnect.
    virtual int WaitHandle() const { return -1; }
};

}  // namespace vellumbra::net
