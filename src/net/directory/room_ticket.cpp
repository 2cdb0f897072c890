#include <sodium.h>

#include <array>
#include <optional>
#include <span>
#include <vellumbra/net/directory/room_ticket.hpp>
#include <vellumbra/net/limits.hpp>

namespace vellumbra::net {

namespace {

constexpr std::uint8_t TICKET_FORMAT = 1;
constexpr std::size_t TICKET_NONCE_BYTES = 16;
// Spent tickets remembered at once; past it new tickets are refused until
// old ones expire, so a flood of redirects cannot grow the server's memory.
constexpr std::size_t MAX_SPENT_TICKETS = 1 << 16;
constexpr std::size_t MAX_TICKET_SERVER_BYTES = 255;
// How far ahead of the redeeming server's clock the issuing server's may run.
constexpr std::int64_t MAX_CLOCK_SKEW_MS = 2000;

void PutText(Bytes& out, const std::string& text) {
    out.push_back(static_cast<std::uint8_t>(text.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

// Reads forward through a ticket's body; every read stays inside it.
struct TicketReader {
    std::span<const std::uint8_t> Body;
    std::size_t At = 0;

    bool Take(std::size_t count, std::span<const std::uint8_t>& out) {
        if (Body.size() - At < count) {
            return false;
        }
        out = Body.subspan(At, count);
        At += count;
        return true;
    }
    bool Text(std::size_t maxBytes, std::string& out) {
        std::span<const std::uint8_t> length;
        if (!Take(2, length)) {
            return false;
        }
        std::size_t size = (std::size_t{length[0]} << 8) | length[1];
        std::span<const std::uint8_t> text;
        if (size > maxBytes || !Take(size, text)) {
            return false;
        }
        out.assign(text.begin(), text.end());
        return true;
    }
};

struct ParsedTicket {
    TicketGrant Grant;
    std::int64_t ExpiresAtMs = 0;
    std::string Nonce;
};

std::optional<ParsedTicket> Parse(std::span<const std::uint8_t> body) {
    TicketReader reader{body};
    ParsedTicket ticket;
    std::span<const std::uint8_t> format, expiry, nonce, create;
    if (!reader.Take(1, format) || format[0] != TICKET_FORMAT || !reader.Take(8, expiry) ||
        !reader.Take(TICKET_NONCE_BYTES, nonce) || !reader.Take(1, create) || create[0] > 1 ||
        !reader.Text(MAX_ROOM_NAME_BYTES, ticket.Grant.Room) ||
        !reader.Text(MAX_NICKNAME_BYTES, ticket.Grant.Nickname) ||
        !reader.Text(MAX_TICKET_SERVER_BYTES, ticket.Grant.Server) || reader.At != body.size()) {
        return std::nullopt;
    }
    std::uint64_t expiresAt = 0;
    for (std::uint8_t byte : expiry) {
        expiresAt = (expiresAt << 8) | byte;
    }
    ticket.ExpiresAtMs = static_cast<std::int64_t>(expiresAt);
    ticket.Nonce.assign(nonce.begin(), nonce.end());
    ticket.Grant.Create = create[0] == 1;
    return ticket;
}

}  // namespace

TicketBook::TicketBook(const std::string& secret, std::int64_t lifetimeMs)
    : _lifetimeMs(lifetimeMs) {
    static_assert(sizeof(_key) == crypto_auth_KEYBYTES);
    if (sodium_init() < 0) {
        // Without libsodium nothing is signed that a peer would accept; the
        // key stays all zero and every ticket check fails its signature.
        return;
    }
    // The secret may be any length and any text; hashing gives the key its
    // fixed size and spreads a short secret over all of it.
    crypto_generichash(_key, sizeof(_key), reinterpret_cast<const unsigned char*>(secret.data()),
                       secret.size(), nullptr, 0);
}

Bytes TicketBook::Issue(const TicketGrant& grant, std::int64_t wallMs) const {
    Bytes ticket;
    ticket.push_back(TICKET_FORMAT);
    auto expiresAt = static_cast<std::uint64_t>(wallMs + _lifetimeMs);
    for (int shift = 56; shift >= 0; shift -= 8) {
        ticket.push_back(static_cast<std::uint8_t>(expiresAt >> shift));
    }
    std::array<std::uint8_t, TICKET_NONCE_BYTES> nonce{};
    randombytes_buf(nonce.data(), nonce.size());
    ticket.insert(ticket.end(), nonce.begin(), nonce.end());
    ticket.push_back(grant.Create ? 1 : 0);
    PutText(ticket, grant.Room.substr(0, MAX_ROOM_NAME_BYTES));
    PutText(ticket, grant.Nickname.substr(0, MAX_NICKNAME_BYTES));
    PutText(ticket, grant.Server.substr(0, MAX_TICKET_SERVER_BYTES));
    std::array<std::uint8_t, crypto_auth_BYTES> mac{};
    crypto_auth(mac.data(), ticket.data(), ticket.size(), _key);
    ticket.insert(ticket.end(), mac.begin(), mac.end());
    return ticket;
}

std::string TicketBook::Redeem(const Bytes& ticket, const TicketGrant& asked, std::int64_t wallMs) {
    if (ticket.size() <= crypto_auth_BYTES || ticket.size() > MAX_TICKET_BYTES) {
        return "The ticket is malformed.";
    }
    std::span<const std::uint8_t> body(ticket.data(), ticket.size() - crypto_auth_BYTES);
    if (crypto_auth_verify(ticket.data() + body.size(), body.data(), body.size(), _key) != 0) {
        return "The ticket's signature does not match this cluster's secret.";
    }
    auto parsed = Parse(body);
    if (!parsed) {
        return "The ticket is malformed.";
    }
    if (parsed->Grant.Server != asked.Server) {
        return "The ticket is for another server.";
    }
    if (parsed->Grant.Room != asked.Room || parsed->Grant.Create != asked.Create) {
        return "The ticket is for another room.";
    }
    if (parsed->Grant.Nickname != asked.Nickname) {
        return "The ticket is for another nickname.";
    }
    // A ticket claiming to outlive its lifetime by more than the servers'
    // clocks may differ was not issued with this lifetime; refused as stale.
    if (wallMs >= parsed->ExpiresAtMs ||
        parsed->ExpiresAtMs - wallMs > _lifetimeMs + MAX_CLOCK_SKEW_MS) {
        return "The ticket is stale.";
    }
    std::erase_if(_spent, [wallMs](const auto& spent) { return spent.second <= wallMs; });
    if (_spent.count(parsed->Nonce) != 0) {
        return "The ticket was already used.";
    }
    if (_spent.size() >= MAX_SPENT_TICKETS) {
        return "The server is redeeming too many tickets at once; try again shortly.";
    }
    _spent.emplace(parsed->Nonce, parsed->ExpiresAtMs);
    return {};
}

}  // namespace vellumbra::net
