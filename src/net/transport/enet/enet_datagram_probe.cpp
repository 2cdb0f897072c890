/*
 * Sets up a real server and a connected ENet client on loopback, then lets a caller feed
 * hand-built datagrams to that server as if the client had sent them. Create fetches the cookie,
 * connects and waits until the core counts a connection; only then does it return a probe. Inject
 * wraps raw commands in a valid header, sends them past the client's ENet and runs one server
 * pass. After Create the client host is not serviced again, so the server's replies stay unread.
 */
#include <fmt/format.h>

#include <chrono>
#include <cstring>
#include <optional>

#include "transport/enet/connect_cookie.hpp"
#include "transport/enet/enet_common.hpp"

namespace vellumbra::net {

struct EnetDatagramProbe::Impl {
    std::unique_ptr<EnetServer> Server;
    ENetHost* Client = nullptr;
    ENetPeer* Peer = nullptr;
    ENetAddress ServerAddress{};

    // Runs before the members are destroyed, so the client goes before the server, also when
    // Create returns early with only part of this built.
    ~Impl() {
        if (Client) {
            enet_host_destroy(Client);
        }
    }
};

EnetDatagramProbe::EnetDatagramProbe(std::unique_ptr<Impl> impl) : _impl(std::move(impl)) {}

// Defaulted here, where Impl is complete, as unique_ptr needs for deleting it.
EnetDatagramProbe::~EnetDatagramProbe() = default;

engine::Result<std::unique_ptr<EnetDatagramProbe>> EnetDatagramProbe::Create(ServerCore& core,
                                                                             LogSink log) {
    auto impl = std::make_unique<Impl>();
    EnetSettings settings;
    // A few slots, not thousands: fuzzing makes a probe for every input.
    settings.MaxConnections = 4;
    auto server = EnetServer::Create("127.0.0.1", 0, settings, core, std::move(log));
    if (!server.IsOk()) {
        return engine::Error{server.ErrorMessage()};
    }
    impl->Server = std::move(server.Value());
    impl->Client = enet_host_create(nullptr, 1, CHANNEL_COUNT, 0, 0);
    if (!impl->Client) {
        return engine::Error{"Cannot create the probe's client host."};
    }
    ConfigureHost(impl->Client, settings);
    enet_address_set_host(&impl->ServerAddress, "127.0.0.1");
    impl->ServerAddress.port = impl->Server->Port();
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::optional<std::uint32_t> cookie;
    while (!cookie) {
        if (std::chrono::steady_clock::now() > end) {
            return engine::Error{"The probe got no connect cookie."};
        }
        auto hello = CookieHello();
        ENetBuffer buffer;
        buffer.data = const_cast<std::uint8_t*>(hello.data());
        buffer.dataLength = hello.size();
        // Sent from the socket that will connect, as the cookie holds for its address and port.
        enet_socket_send(impl->Client->socket, &impl->ServerAddress, &buffer, 1);
        // Loopback delivers at once: no pass needs to wait, and fuzzing
        // makes a probe for every input.
        impl->Server->Service(0);
        std::uint8_t answer[64];
        buffer.data = answer;
        buffer.dataLength = sizeof(answer);
        ENetAddress from{};
        int got = enet_socket_receive(impl->Client->socket, &from, &buffer, 1);
        if (got > 0) {
            cookie = ReadCookieAnswer(std::span<const std::uint8_t>(answer, got));
        }
    }
    impl->Peer = enet_host_connect(impl->Client, &impl->ServerAddress, CHANNEL_COUNT, *cookie);
    if (!impl->Peer) {
        return engine::Error{"Cannot start the probe's connection."};
    }
    ENetEvent event;
    while (impl->Peer->state != ENET_PEER_STATE_CONNECTED) {
        if (std::chrono::steady_clock::now() > end) {
            return engine::Error{"The probe's connection timed out."};
        }
        // Create drives both ends by turns; the events are ignored, as the peer's state ends the
        // loop.
        enet_host_service(impl->Client, &event, 0);
        impl->Server->Service(0);
    }
    // The server counts the peer as connected once it has the client's
    // acknowledgement, which leaves with the next flush.
    enet_host_flush(impl->Client);
    // Counts any connection of the core, so a core passed in with one already open ends this wait
    // at once.
    for (int i = 0; i < 20 && core.ConnectionCount() == 0; ++i) {
        impl->Server->Service(i == 0 ? 0 : 1);
    }
    if (core.ConnectionCount() == 0) {
        return engine::Error{"The server never saw the probe's connection."};
    }
    return std::unique_ptr<EnetDatagramProbe>(new EnetDatagramProbe(std::move(impl)));
}

void EnetDatagramProbe::Inject(std::span<const std::uint8_t> commands) {
    Impl& s = *_impl;
    // Header without a sent time: the peer id with the session bits, then the
    // checksum, computed over the datagram with the connection id in its place.
    std::vector<std::uint8_t> datagram(2 + sizeof(enet_uint32));
    // The id is the server's slot for this client, with the session above it: ENet shifts by 12,
    // so slot 2 in session 1 gives 0x1002.
    enet_uint16 peerId = static_cast<enet_uint16>(
        s.Peer->outgoingPeerID | (s.Peer->outgoingSessionID << ENET_PROTOCOL_HEADER_SESSION_SHIFT));
    enet_uint16 wirePeerId = ENET_HOST_TO_NET_16(peerId);
    std::memcpy(datagram.data(), &wirePeerId, 2);
    enet_uint32 connectId = s.Peer->connectID;
    std::memcpy(datagram.data() + 2, &connectId, sizeof(connectId));
    datagram.insert(datagram.end(), commands.begin(), commands.end());
    ENetBuffer buffer;
    buffer.data = datagram.data();
    buffer.dataLength = datagram.size();
    // The sum covers the commands too, so they must be appended first; the server drops a datagram
    // whose sum differs. enet_crc32 already returns network byte order, so the result is copied as
    // it is.
    enet_uint32 checksum = enet_crc32(&buffer, 1);
    std::memcpy(datagram.data() + 2, &checksum, sizeof(checksum));
    enet_socket_send(s.Client->socket, &s.ServerAddress, &buffer, 1);
    Service(0);
}

std::uint16_t EnetDatagramProbe::Port() const {
    return _impl->Server->Port();
}

void EnetDatagramProbe::Service(std::uint32_t waitMs) {
    _impl->Server->Service(waitMs);
}

}  // namespace vellumbra::net
