#pragma once

#include <cstdint>
#include <string>
#include <vellumbra/net/protocol.hpp>

namespace vellumbra::net {

// Where a create or join that this server cannot settle alone goes.
struct Placement {
    enum class Kind : std::uint8_t {
        // Served here: for a create, the name is claimed for this server; for
        // a join, no server holds the room.
        Here = 0,
        // Another server holds the room, or takes the new one: the client is
        // redirected to Address with Ticket.
        Elsewhere,
        // A create of a name another server holds while it cannot be sent
        // there (a create never joins): refused as the room exists.
        Taken,
    };
    Kind What = Kind::Here;
    std::string Address;
    Bytes Ticket;
};

// The answer to a ticketed create or join: None when it may go ahead.
struct TicketVerdict {
    RefusalCode Code = RefusalCode::None;
    std::string Message;
};

// The hooks through which a ServerCore shares its rooms with other servers
// (the room directory). Without one the core serves every room itself. The
// core calls them from its own thread, during the request they concern.
class RoomPlacement {
public:
    virtual ~RoomPlacement() = default;
    // A create of a name this server does not hold. canHostHere is false when
    // this server holds its limit of rooms. Here means the name is now
    // claimed for this server (only ever when canHostHere).
    virtual Placement PlaceNewRoom(const std::string& room, const std::string& nickname,
                                   bool canHostHere, std::int64_t nowMs) = 0;
    // A join of a room this server does not hold.
    virtual Placement FindRoom(const std::string& room, const std::string& nickname,
                               std::int64_t nowMs) = 0;
    // A ticketed create or join: None when the ticket is good (it is then
    // spent), else the refusal. A good create ticket claims the name too,
    // and is refused (RoomExists) when another server holds it by now.
    virtual TicketVerdict RedeemTicket(const Bytes& ticket, const std::string& room,
                                       const std::string& nickname, bool create,
                                       std::int64_t nowMs) = 0;
    // A room of this server ended; its name is released.
    virtual void RoomEnded(const std::string& room, std::int64_t nowMs) = 0;
};

}  // namespace vellumbra::net
