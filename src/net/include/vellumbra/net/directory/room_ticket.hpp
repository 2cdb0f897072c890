#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vellumbra/net/limits.hpp>
#include <vellumbra/net/value.hpp>

namespace vellumbra::net {

// What a ticket lets its bearer do: create or join one room under one
// nickname on one server.
struct TicketGrant {
    std::string Room;
    std::string Nickname;
    bool Create = false;
    // The address of the server that must serve it.
    std::string Server;
    friend bool operator==(const TicketGrant&, const TicketGrant&) = default;
};

// Issues and redeems the one-time tickets that carry a create or join from
// the server that redirected it to the one that serves it. Tickets are
// signed with the cluster's shared secret (HMAC-SHA-512-256), carry their
// expiry on the wall clock, which the servers' clocks must roughly agree on,
// and a random number that the redeeming server remembers until then, so
// that each ticket is spent once.
class TicketBook {
public:
    // secret: the cluster's shared secret, any length; every server of one
    // cluster must be given the same.
    explicit TicketBook(const std::string& secret, std::int64_t lifetimeMs = 10000);

    // A ticket for grant, valid for the lifetime from wallMs (milliseconds
    // since the Unix epoch).
    Bytes Issue(const TicketGrant& grant, std::int64_t wallMs) const;
    // Checks the ticket against what its bearer asks for and spends it.
    // Returns an empty text when accepted, otherwise the reason it was
    // refused, worded for the user (the ticket is then not spent).
    std::string Redeem(const Bytes& ticket, const TicketGrant& asked, std::int64_t wallMs);

    std::int64_t LifetimeMs() const { return _lifetimeMs; }

private:
    std::uint8_t _key[32] = {};
    std::int64_t _lifetimeMs;
    // Spent tickets' random numbers, with the expiry after which they may be
    // forgotten: a stale ticket is refused by its time alone.
    std::map<std::string, std::int64_t> _spent;
};

}  // namespace vellumbra::net
