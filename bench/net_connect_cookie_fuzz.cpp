// libFuzzer target for the connect cookie in front of ENet's connect. Each
// input is a run of datagrams towards one fresh server host with the cookie
// on: from a party that spoofs its address (hellos of any length, connects
// with made-up, stale or another address's cookies, any bytes) and from a
// client whose address is proven (connects with its valid cookie). Traps when
// the server answers one spoofed datagram with more than one datagram or
// with more bytes than it got, when the spoofed address holds a peer slot,
// or when slots outlive the host.

#include <enet/enet.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "fuzz_input.hpp"
#include "net_fuzz_targets.hpp"
#include "transport/enet/connect_cookie.hpp"
#include "transport/enet/enet_host_shard.hpp"

namespace {

using namespace vellumbra::net;

constexpr std::size_t COOKIE_FUZZ_SLOTS = 8;
constexpr std::size_t COOKIE_FUZZ_MAX_DATAGRAMS = 64;

std::int64_t CookieClockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A socket on a loopback address of its own, so that the server's slots per
// address tell its slots apart.
struct FuzzSocket {
    ENetSocket Socket = ENET_SOCKET_NULL;
    ENetAddress Address{};

    explicit FuzzSocket(const char* host) {
        Socket = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
        enet_address_set_host_ip(&Address, host);
        Address.port = 0;
        if (Socket == ENET_SOCKET_NULL || enet_socket_bind(Socket, &Address) != 0 ||
            enet_socket_get_address(Socket, &Address) != 0) {
            std::abort();
        }
        enet_socket_set_option(Socket, ENET_SOCKOPT_NONBLOCK, 1);
    }
    ~FuzzSocket() { enet_socket_destroy(Socket); }
    FuzzSocket(const FuzzSocket&) = delete;
    FuzzSocket& operator=(const FuzzSocket&) = delete;

    void Send(const ENetAddress& to, std::span<const std::uint8_t> datagram) const {
        ENetBuffer buffer;
        buffer.data = const_cast<std::uint8_t*>(datagram.data());
        buffer.dataLength = datagram.size();
        enet_socket_send(Socket, &to, &buffer, 1);
    }
    // The sizes of the datagrams waiting for this socket, which are read.
    std::vector<std::size_t> Drain() const {
        std::vector<std::size_t> sizes;
        std::uint8_t bytes[2048];
        for (;;) {
            ENetBuffer buffer;
            buffer.data = bytes;
            buffer.dataLength = sizeof(bytes);
            ENetAddress from{};
            int got = enet_socket_receive(Socket, &from, &buffer, 1);
            if (got <= 0) {
                return sizes;
            }
            sizes.push_back(static_cast<std::size_t>(got));
        }
    }
};

// An ENet datagram to no peer yet: optional sent time, the checksum, some
// commands and a connect command whose fields come from the input.
std::vector<std::uint8_t> ConnectDatagram(FuzzInput& in, std::uint32_t cookie) {
    std::uint8_t shape = in.Byte();
    bool sentTime = (shape & 1) != 0;
    enet_uint16 header = ENET_PROTOCOL_MAXIMUM_PEER_ID;
    if (sentTime) {
        header |= ENET_PROTOCOL_HEADER_FLAG_SENT_TIME;
    }
    header |= static_cast<enet_uint16>((shape >> 1) & 3) << ENET_PROTOCOL_HEADER_SESSION_SHIFT;
    std::vector<std::uint8_t> datagram(2);
    enet_uint16 wire = ENET_HOST_TO_NET_16(header);
    std::memcpy(datagram.data(), &wire, 2);
    if (sentTime) {
        datagram.push_back(in.Byte());
        datagram.push_back(in.Byte());
    }
    std::size_t checksumAt = datagram.size();
    datagram.resize(datagram.size() + 4, 0);
    // Commands before the connect, as many bytes as the input says.
    auto before = in.Take((shape >> 3) & 0x1F);
    datagram.insert(datagram.end(), before.begin(), before.end());
    ENetProtocolConnect connect{};
    connect.header.command = static_cast<enet_uint8>(ENET_PROTOCOL_COMMAND_CONNECT) |
                             static_cast<enet_uint8>(ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE);
    connect.header.channelID = 0xFF;
    connect.header.reliableSequenceNumber = ENET_HOST_TO_NET_16(1);
    connect.outgoingPeerID = ENET_HOST_TO_NET_16(static_cast<enet_uint16>(in.Byte()));
    connect.incomingSessionID = in.Byte();
    connect.outgoingSessionID = in.Byte();
    connect.mtu = ENET_HOST_TO_NET_32(ENET_HOST_DEFAULT_MTU + (in.Byte() << 4));
    connect.windowSize = ENET_HOST_TO_NET_32(ENET_PROTOCOL_MAXIMUM_WINDOW_SIZE >> (in.Byte() & 7));
    connect.channelCount = ENET_HOST_TO_NET_32(in.Byte() & 7);
    connect.incomingBandwidth = 0;
    connect.outgoingBandwidth = 0;
    connect.packetThrottleInterval = ENET_HOST_TO_NET_32(ENET_PEER_PACKET_THROTTLE_INTERVAL);
    connect.packetThrottleAcceleration = ENET_HOST_TO_NET_32(2);
    connect.packetThrottleDeceleration = ENET_HOST_TO_NET_32(2);
    connect.connectID = in.Word();
    connect.data = ENET_HOST_TO_NET_32(cookie);
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&connect);
    datagram.insert(datagram.end(), raw, raw + sizeof(connect));
    // Commands after it, which ENet reads on only when it has a peer.
    auto after = in.Take(in.Byte() & 0x3F);
    datagram.insert(datagram.end(), after.begin(), after.end());
    ENetBuffer buffer;
    buffer.data = datagram.data();
    buffer.dataLength = datagram.size();
    enet_uint32 checksum = enet_crc32(&buffer, 1);
    std::memcpy(datagram.data() + checksumAt, &checksum, sizeof(checksum));
    return datagram;
}

// A hello-like datagram of the input's length (short ones included): the
// cookie's magic, a kind byte and the input's bytes.
std::vector<std::uint8_t> HelloDatagram(FuzzInput& in) {
    auto hello = CookieHello();
    std::vector<std::uint8_t> datagram(hello.begin(), hello.end());
    std::uint8_t shape = in.Byte();
    datagram.resize(shape % 40, 0);
    if (datagram.size() > 4 && (shape & 0x80) != 0) {
        datagram[4] = in.Byte();
    }
    for (std::size_t i = 5; i < datagram.size(); ++i) {
        datagram[i] = in.Byte();
    }
    return datagram;
}

}  // namespace

int FuzzConnectCookie(const std::uint8_t* data, std::size_t size) {
    if (!InitializeEnet()) {
        std::abort();
    }
    FuzzInput in(std::span<const std::uint8_t>(data, size));
    EnetSettings settings;
    settings.MaxConnections = COOKIE_FUZZ_SLOTS;
    settings.MaxPeersPerAddress = COOKIE_FUZZ_SLOTS;
    settings.ConnectCookie = true;
    ConnectionSlots slots(COOKIE_FUZZ_SLOTS, COOKIE_FUZZ_SLOTS);
    FuzzSocket spoofer("127.0.0.2");
    FuzzSocket client("127.0.0.1");
    std::size_t provenConnects = 0;
    {
        ENetAddress bind{};
        enet_address_set_host_ip(&bind, "127.0.0.1");
        auto shard = EnetHostShard::Create(bind, false, COOKIE_FUZZ_SLOTS, settings, 1, 1, slots);
        if (!shard.IsOk()) {
            std::abort();
        }
        ENetAddress server = bind;
        server.port = shard.Value()->Port();
        InboundBatch batch;
        for (std::size_t n = 0; n < COOKIE_FUZZ_MAX_DATAGRAMS && !in.IsEmpty(); ++n) {
            std::uint8_t kind = in.Byte() % 6;
            std::int64_t now = CookieClockMs();
            std::vector<std::uint8_t> datagram;
            bool spoofed = true;
            switch (kind) {
                case 0:
                    datagram = HelloDatagram(in);
                    break;
                case 1: {
                    std::uint32_t cookie = in.Word();
                    if (IsCookieValid(spoofer.Address.host, spoofer.Address.port, cookie, now)) {
                        // Guessed right: then the address is as good as proven.
                        continue;
                    }
                    datagram = ConnectDatagram(in, cookie);
                    break;
                }
                case 2:
                    // Its own address's cookie, but from slots ago.
                    datagram =
                        ConnectDatagram(in, MakeCookie(spoofer.Address.host, spoofer.Address.port,
                                                       now - 2 * COOKIE_SLOT_MS - 1));
                    break;
                case 3:
                    // The proven client's cookie from another address.
                    datagram = ConnectDatagram(
                        in, MakeCookie(client.Address.host, client.Address.port, now));
                    break;
                case 4: {
                    auto bytes = in.Take(in.Byte() * 4u);
                    datagram.assign(bytes.begin(), bytes.end());
                    break;
                }
                default:
                    datagram = ConnectDatagram(
                        in, MakeCookie(client.Address.host, client.Address.port, now));
                    spoofed = false;
                    ++provenConnects;
                    break;
            }
            (spoofed ? spoofer : client).Send(server, datagram);
            shard.Value()->Receive(0, batch);
            shard.Value()->SendQueued(batch);
            shard.Value()->Flush();
            batch.Clear();
            if (spoofed) {
                std::vector<std::size_t> answers = spoofer.Drain();
                FuzzTrap(answers.size() > 1);
                FuzzTrap(!answers.empty() && answers.front() > datagram.size());
            } else {
                (void)client.Drain();
            }
            FuzzTrap(slots.InUseBy(spoofer.Address.host) != 0);
            FuzzTrap(slots.InUse() > std::min(provenConnects, COOKIE_FUZZ_SLOTS));
        }
    }
    // The host gives back every slot it held.
    FuzzTrap(slots.InUse() != 0);
    return 0;
}

#ifdef VELLUMBRA_FUZZ_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzConnectCookie(data, size);
}
#endif
