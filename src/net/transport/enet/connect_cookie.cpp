/*
 * Makes a client prove that it receives at its claimed address before its ENet connect command
 * gets through. A client sends a hello, the server replies with a cookie hashed from the sender's
 * address, port and the current time slot, and the client returns that cookie in the data field of
 * its connect command. The server stores nothing per client, because it can compute the hash again
 * when the connect arrives. ScreenDatagram runs the server side on each received datagram, while
 * CookieHello and ReadCookieAnswer serve the connecting side.
 */
#include "transport/enet/connect_cookie.hpp"

#include <sodium.h>

#include <array>
#include <chrono>
#include <cstring>
#include <mutex>

namespace vellumbra::net {

namespace {

// Never seen first in an ENet datagram from our clients: it would be a
// header with the compression flag, which they never set.
constexpr std::uint8_t MAGIC[4] = {'V', 'B', 'c', 'k'};
constexpr std::uint8_t KIND_HELLO = 1;
constexpr std::uint8_t KIND_ANSWER = 2;

// The bytes after the kind are zero padding that brings the hello up to the length the server
// insists on.
const std::array<std::uint8_t, COOKIE_HELLO_BYTES> HELLO = {'V', 'B', 'c', 'k', KIND_HELLO};

// The key of this process, made once; the server's clocks and hosts share it.
const std::array<unsigned char, crypto_shorthash_KEYBYTES>& Key() {
    static std::array<unsigned char, crypto_shorthash_KEYBYTES> key{};
    static std::once_flag once;
    std::call_once(once, [] {
        if (sodium_init() < 0) {
            // Without libsodium's generator the key stays all zero; cookies
            // then still bind the address but can be computed by others.
            return;
        }
        crypto_shorthash_keygen(key.data());
    });
    return key;
}

// Packs the fields by hand as 4 + 2 + 8 = 14 bytes, so no struct padding enters the hash. Only the
// first 4 bytes of the result are kept, because the cookie has to fit the 32-bit data field of a
// connect command.
std::uint32_t Hash(enet_uint32 host, enet_uint16 port, std::int64_t slot) {
    std::uint8_t input[14];
    std::memcpy(input, &host, 4);
    std::memcpy(input + 4, &port, 2);
    std::memcpy(input + 6, &slot, 8);
    unsigned char out[crypto_shorthash_BYTES];
    crypto_shorthash(out, input, sizeof(input), Key().data());
    std::uint32_t cookie = 0;
    std::memcpy(&cookie, out, sizeof(cookie));
    return cookie;
}

// A steady clock keeps slots moving forward even when the system time is changed.
std::int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The first connect command in a datagram addressed to no peer yet; nothing
// for any other datagram.
std::optional<ConnectCommand> FindConnect(const ENetHost* host, const std::uint8_t* data,
                                          std::size_t length) {
    if (length < 2) {
        return std::nullopt;
    }
    enet_uint16 header = 0;
    std::memcpy(&header, data, 2);
    header = ENET_NET_TO_HOST_16(header);
    enet_uint16 flags = header & ENET_PROTOCOL_HEADER_FLAG_MASK;
    enet_uint16 peerId =
        header & ~(ENET_PROTOCOL_HEADER_FLAG_MASK | ENET_PROTOCOL_HEADER_SESSION_MASK);
    // ENet puts this id in the header while the sender has no peer number yet, so datagrams of
    // established peers leave here early.
    if (peerId != ENET_PROTOCOL_MAXIMUM_PEER_ID) {
        return std::nullopt;
    }
    std::size_t at = (flags & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) ? sizeof(ENetProtocolHeader)
                                                                   : sizeof(enet_uint16);
    // With a checksum configured, ENet places 4 more bytes between the header and the first
    // command.
    if (host->checksum) {
        at += sizeof(enet_uint32);
    }
    while (at + sizeof(ENetProtocolCommandHeader) <= length) {
        std::uint8_t command = data[at] & ENET_PROTOCOL_COMMAND_MASK;
        if (command == ENET_PROTOCOL_COMMAND_NONE || command >= ENET_PROTOCOL_COMMAND_COUNT) {
            break;
        }
        std::size_t size = enet_protocol_command_size(command);
        // The loop condition keeps at within length, so the subtraction can't wrap. The test also
        // ensures that the whole connect command is there before it is copied out.
        if (size == 0 || size > length - at) {
            break;
        }
        if (command == ENET_PROTOCOL_COMMAND_CONNECT) {
            ENetProtocolConnect connect;
            std::memcpy(&connect, data + at, sizeof(connect));
            return ConnectCommand{connect.connectID, ENET_NET_TO_HOST_32(connect.data)};
        }
        at += size;
    }
    return std::nullopt;
}

}  // namespace

std::span<const std::uint8_t, COOKIE_HELLO_BYTES> CookieHello() {
    return HELLO;
}

std::optional<std::uint32_t> ReadCookieAnswer(std::span<const std::uint8_t> datagram) {
    // The size is tested first, which keeps the fixed indexes below in range.
    if (datagram.size() != COOKIE_ANSWER_BYTES || std::memcmp(datagram.data(), MAGIC, 4) != 0 ||
        datagram[4] != KIND_ANSWER) {
        return std::nullopt;
    }
    std::uint32_t cookie = 0;
    for (int i = 0; i < 4; ++i) {
        // The cookie travels lowest byte first whatever the machine: bytes 78 56 34 12 give
        // 0x12345678.
        cookie |= static_cast<std::uint32_t>(datagram[8 + i]) << (8 * i);
    }
    return cookie;
}

std::uint32_t MakeCookie(enet_uint32 host, enet_uint16 port, std::int64_t nowMs) {
    return Hash(host, port, nowMs / COOKIE_SLOT_MS);
}

bool IsCookieValid(enet_uint32 host, enet_uint16 port, std::uint32_t cookie, std::int64_t nowMs) {
    std::int64_t slot = nowMs / COOKIE_SLOT_MS;
    // The previous slot counts too, so a cookie made just before a boundary still works. One made
    // in slot 41 passes in slots 41 and 42 and fails from 43 on, so it lives between one and two
    // slots.
    return cookie == Hash(host, port, slot) || cookie == Hash(host, port, slot - 1);
}

// Taken means the datagram was dealt with here, Pass that it holds no connect command, and Connect
// that it holds an accepted one. The connect argument is written only for Connect.
DatagramVerdict ScreenDatagram(ENetHost* host, bool requireCookie, ConnectCommand& connect) {
    const std::uint8_t* data = host->receivedData;
    std::size_t length = host->receivedDataLength;
    // Five bytes are needed to read the kind after the magic.
    if (requireCookie && length >= 5 && std::memcmp(data, MAGIC, 4) == 0) {
        // A hello shorter than its answer would make the server a reflector.
        if (data[4] == KIND_HELLO && length >= COOKIE_HELLO_BYTES) {
            std::uint32_t cookie =
                MakeCookie(host->receivedAddress.host, host->receivedAddress.port, SteadyMs());
            std::uint8_t answer[COOKIE_ANSWER_BYTES] = {MAGIC[0], MAGIC[1], MAGIC[2], MAGIC[3],
                                                        KIND_ANSWER};
            for (int i = 0; i < 4; ++i) {
                answer[8 + i] = static_cast<std::uint8_t>(cookie >> (8 * i));
            }
            ENetBuffer buffer;
            buffer.data = answer;
            buffer.dataLength = sizeof(answer);
            enet_socket_send(host->socket, &host->receivedAddress, &buffer, 1);
        }
        // Anything that starts with the magic ends here, including short hellos and unknown kinds,
        // which get no reply.
        return DatagramVerdict::Taken;
    }
    std::optional<ConnectCommand> found = FindConnect(host, data, length);
    if (!found) {
        return DatagramVerdict::Pass;
    }
    if (requireCookie && !IsCookieValid(host->receivedAddress.host, host->receivedAddress.port,
                                        found->Data, SteadyMs())) {
        return DatagramVerdict::Taken;
    }
    connect = *found;
    return DatagramVerdict::Connect;
}

}  // namespace vellumbra::net
