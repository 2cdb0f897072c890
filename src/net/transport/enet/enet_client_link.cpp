/*
 * Carries a client's single connection to a server over ENet, gathering messages into one bundle
 * per channel. Connect opens the host and, with the cookie on, sends a hello; Poll then waits for
 * the answer and starts ENet's connect with it. After that Send fills the bundles, Flush hands
 * them to ENet as they fall due, and Poll turns ENet's events into link events. Two pointers hold
 * the state: a host without a peer awaits its cookie, a host with a peer is serviced by ENet, and
 * neither means closed. Failures surface as events from Poll, so the caller must keep polling.
 */
#include <fmt/format.h>

#include <limits>

#include "transport/enet/connect_cookie.hpp"
#include "transport/enet/enet_common.hpp"
#include "transport/enet/packet_bundle.hpp"

namespace vellumbra::net {

namespace {

class EnetClientLink final : public ClientLink {
public:
    EnetClientLink(std::string host, std::uint16_t port, EnetSettings settings)
        : _hostName(std::move(host)), _port(port), _settings(settings) {}

    ~EnetClientLink() override { Close(); }

    void Connect(std::int64_t) override {
        Close();
        _events.clear();
        _everConnected = false;
        if (!InitializeEnet()) {
            return Fail();
        }
        ENetAddress address{};
        address.port = _port;
        if (enet_address_set_host(&address, _hostName.c_str()) != 0) {
            return Fail();
        }
        _host = enet_host_create(nullptr, 1, CHANNEL_COUNT, 0, 0);
        if (!_host) {
            return Fail();
        }
        // Must come before the connect, which takes its connection id from the host's random seed.
        ConfigureHost(_host, _settings);
        _address = address;
        if (!_settings.ConnectCookie) {
            return StartEnetConnect(0);
        }
        // The hello goes from the host's own socket: the cookie is for the
        // address and port that ENet's connect comes from.
        _cookieStartMs = enet_time_get();
        _lastHelloMs = _cookieStartMs;
        SendHello();
    }

    void Disconnect(std::int64_t) override {
        // What the send interval still holds leaves before the goodbye.
        if (_peer) {
            for (std::size_t lane = 0; lane < CHANNEL_COUNT; ++lane) {
                SendBundle(static_cast<Channel>(lane));
            }
        }
        // What was flushed has left; the disconnect itself goes out now, as
        // the host is destroyed right after.
        if (_peer && _everConnected) {
            enet_peer_disconnect(_peer, 0);
            enet_host_flush(_host);
        }
        Close();
    }

    void Send(Channel lane, std::vector<std::uint8_t> bytes) override {
        if (!_peer) {
            return;
        }
        auto& bundle = _bundles[static_cast<std::size_t>(lane)];
        // A message that no longer fits sends the bundle off first and starts the next one, so
        // ENet gets the lane's messages in order.
        if (!FitsInBundle(bundle, bytes.size(), MTU_BUNDLE_BYTES)) {
            SendBundle(lane);
        }
        AppendFrame(bundle, bytes);
    }

    // Streams and voice leave at most once per send interval, the first
    // after a quiet spell at once; reliable messages (with
    // SendReliableAtOnce) on every flush.
    void Flush(std::int64_t nowMs) override {
        if (!_peer) {
            return;
        }
        if (nowMs >= _nextStreamSendMs) {
            bool any = false;
            for (std::size_t lane = 0; lane < CHANNEL_COUNT; ++lane) {
                // Read before SendBundle empties the bundle. Only a flush that found something
                // moves the deadline: with an interval of 50, data at 1000 makes the next one due
                // at 1050, an empty flush at 1050 changes nothing, and a message flushed at 1070
                // leaves at once.
                any = any || !_bundles[lane].empty();
                SendBundle(static_cast<Channel>(lane));
            }
            if (any) {
                _nextStreamSendMs = nowMs + _settings.SendIntervalMs;
            }
        } else if (_settings.SendReliableAtOnce) {
            SendBundle(Channel::Reliable);
        }
        enet_host_flush(_host);
    }

    std::vector<LinkEvent> Poll(std::int64_t) override {
        // AwaitCookie can set the peer or fail and queue an event, so it runs before the swap and
        // the check below; a failure is then reported by this same call.
        if (_host && !_peer) {
            AwaitCookie();
        }
        std::vector<LinkEvent> out;
        out.swap(_events);
        if (!_host || !_peer) {
            return out;
        }
        enet_uint32 now = enet_time_get();
        // The unsigned difference stays right when ENet's 32-bit clock wraps: from 4294967200 to
        // 404 is 500 ms, so KeepAlive runs.
        if (_peer && now - _lastKeepAliveMs >= KEEPALIVE_INTERVAL_MS) {
            _lastKeepAliveMs = now;
            KeepAlive(_peer);
        }
        ENetEvent event;
        // The cap keeps a steady flow of events from holding the caller here. The host is tested
        // on each round because a disconnect below destroys it.
        for (int i = 0; i < 4096 && _host && enet_host_service(_host, &event, 0) > 0; ++i) {
            switch (event.type) {
                case ENET_EVENT_TYPE_CONNECT:
                    _everConnected = true;
                    out.push_back(LinkEvent{LinkEvent::Kind::Connected, Channel::Reliable, {}, {}});
                    break;
                case ENET_EVENT_TYPE_RECEIVE: {
                    auto lane = static_cast<Channel>(std::min<int>(event.channelID, 2));
                    std::span<const std::uint8_t> packet(event.packet->data,
                                                         event.packet->dataLength);
                    ForEachFrame(packet, MAX_MESSAGE_BYTES, [&](auto frame) {
                        out.push_back(
                            LinkEvent{LinkEvent::Kind::Received,
                                      lane,
                                      std::vector<std::uint8_t>(frame.begin(), frame.end()),
                                      {}});
                    });
                    enet_packet_destroy(event.packet);
                    break;
                }
                case ENET_EVENT_TYPE_DISCONNECT:
                    out.push_back(LinkEvent{LinkEvent::Kind::Disconnected,
                                            Channel::Reliable,
                                            {},
                                            _everConnected ? DisconnectCause::Timeout
                                                           : DisconnectCause::ConnectFailed});
                    _peer = nullptr;
                    Close();
                    break;
                case ENET_EVENT_TYPE_NONE:
                    break;
            }
        }
        return out;
    }

    // The socket belongs to the current host: Connect replaces it and a closed link has none, so
    // the value must not be kept.
    int WaitHandle() const override { return _host ? static_cast<int>(_host->socket) : -1; }

private:
    void StartEnetConnect(std::uint32_t cookie) {
        _peer = enet_host_connect(_host, &_address, CHANNEL_COUNT, cookie);
        if (!_peer) {
            return Fail();
        }
        // The limits cover the handshake as well. With the cookie on, the wait for it has already
        // had a PeerTimeoutMs of its own, so a failing attempt can last about twice that.
        ConfigurePeer(_peer, _settings);
    }

    void SendHello() {
        auto hello = CookieHello();
        ENetBuffer buffer;
        buffer.data = const_cast<std::uint8_t*>(hello.data());
        buffer.dataLength = hello.size();
        enet_socket_send(_host->socket, &_address, &buffer, 1);
    }

    // Reads the socket itself until the cookie comes: before its connect
    // ENet expects nothing on it.
    void AwaitCookie() {
        std::uint8_t datagram[64];
        for (;;) {
            ENetAddress from{};
            ENetBuffer buffer;
            buffer.data = datagram;
            buffer.dataLength = sizeof(datagram);
            int got = enet_socket_receive(_host->socket, &from, &buffer, 1);
            if (got <= 0) {
                break;
            }
            auto cookie = ReadCookieAnswer(std::span<const std::uint8_t>(datagram, got));
            if (cookie && from.host == _address.host && from.port == _address.port) {
                return StartEnetConnect(*cookie);
            }
        }
        enet_uint32 now = enet_time_get();
        // Checked after the socket is read, so an answer already waiting wins over the timeout
        // when Poll comes late.
        if (now - _cookieStartMs >= _settings.PeerTimeoutMs) {
            return Fail();
        }
        if (now - _lastHelloMs >= COOKIE_RETRY_MS) {
            _lastHelloMs = now;
            SendHello();
        }
    }

    void Fail() {
        Close();
        _events.push_back(LinkEvent{
            LinkEvent::Kind::Disconnected, Channel::Reliable, {}, DisconnectCause::ConnectFailed});
    }

    // Frees the peer and its packets with the host, so both pointers are cleared together. The
    // queued events stay, as a later Poll may still have to deliver them; the bundles go, so
    // nothing unsent reaches the next connection.
    void Close() {
        if (_host) {
            enet_host_destroy(_host);
        }
        _host = nullptr;
        _peer = nullptr;
        for (auto& bundle : _bundles) {
            bundle.clear();
        }
    }

    void SendBundle(Channel lane) {
        auto& bundle = _bundles[static_cast<std::size_t>(lane)];
        if (bundle.empty() || !_peer) {
            return;
        }
        ENetPacket* packet = enet_packet_create(bundle.data(), bundle.size(), PacketFlags(lane));
        // ENet has copied the bytes, as PacketFlags never asks it not to, so the storage can be
        // reused. A refused packet, such as one for a peer not yet connected, stays ours to free.
        bundle.clear();
        if (packet && enet_peer_send(_peer, static_cast<enet_uint8>(lane), packet) != 0) {
            enet_packet_destroy(packet);
        }
    }

    std::string _hostName;
    std::uint16_t _port;
    EnetSettings _settings;
    ENetHost* _host = nullptr;
    ENetPeer* _peer = nullptr;
    bool _everConnected = false;
    ENetAddress _address{};
    enet_uint32 _cookieStartMs = 0;
    enet_uint32 _lastHelloMs = 0;
    enet_uint32 _lastKeepAliveMs = 0;
    std::vector<std::uint8_t> _bundles[CHANNEL_COUNT];
    // The lowest value makes the first flush due at any nowMs.
    std::int64_t _nextStreamSendMs = std::numeric_limits<std::int64_t>::min();
    std::vector<LinkEvent> _events;
};

}  // namespace

std::unique_ptr<ClientLink> CreateEnetClientLink(std::string host, std::uint16_t port,
                                                 EnetSettings settings) {
    return std::make_unique<EnetClientLink>(std::move(host), port, settings);
}

}  // namespace vellumbra::net
