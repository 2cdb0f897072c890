#pragma once

#include <enet/enet.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace vellumbra::net {

// The stateless exchange in front of ENet's connect. A client first sends a
// hello datagram; the server answers it with a cookie, a keyed hash of the
// client's address, port and a coarse time; the client's ENet connect then
// carries the cookie as its connect data. The server drops, without answer
// or state, every connect whose cookie does not verify for its source, so a
// forged source address never takes a peer slot and never gets more bytes
// back than it sent.

// The hello is padded to at least the answer's size.
inline constexpr std::size_t COOKIE_HELLO_BYTES = 16;
inline constexpr std::size_t COOKIE_ANSWER_BYTES = 12;
// A cookie is valid in its time slot and the next: 4 to 8 seconds.
inline constexpr std::int64_t COOKIE_SLOT_MS = 4000;
// A client without an answer sends its hello again this often.
inline constexpr std::uint32_t COOKIE_RETRY_MS = 500;

// The hello datagram a client sends.
std::span<const std::uint8_t, COOKIE_HELLO_BYTES> CookieHello();
// The cookie in an answer datagram, if it is one.
std::optional<std::uint32_t> ReadCookieAnswer(std::span<const std::uint8_t> datagram);

// The cookie for an address (ENet's byte order) in the time slot of nowMs,
// on the server's key, which is random for each process and never leaves it.
std::uint32_t MakeCookie(enet_uint32 host, enet_uint16 port, std::int64_t nowMs);
bool IsCookieValid(enet_uint32 host, enet_uint16 port, std::uint32_t cookie, std::int64_t nowMs);

// The fields of an ENet connect command that the server screens it by.
struct ConnectCommand {
    // As sent, in network byte order: ENet keeps it so in its peer.
    enet_uint32 ConnectId = 0;
    std::uint32_t Data = 0;
};

enum class DatagramVerdict : std::uint8_t {
    // Not ours to screen: ENet handles it as usual.
    Pass,
    // A hello (answered when full-sized) or a connect without a valid
    // cookie: ENet never sees it.
    Taken,
    // A connect whose cookie verifies for its source (or any connect, with
    // the cookie off): the caller decides whether it may take a slot.
    Connect,
};

// The start of a server host's receive hook, for the datagram ENet has just
// read (host->receivedData): answers hellos, drops connects without a valid
// cookie when requireCookie, and fills connect for the ones that pass.
DatagramVerdict ScreenDatagram(ENetHost* host, bool requireCookie, ConnectCommand& connect);

}  // namespace vellumbra::net
