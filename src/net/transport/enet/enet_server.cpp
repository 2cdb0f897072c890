#include <fmt/format.h>

#include <chrono>
#include <unordered_map>

#include "transport/enet/enet_common.hpp"
#include "transport/enet/packet_bundle.hpp"

namespace vellumbra::net {

namespace {

// Bytes handed to ENet for one peer and not yet released by it. Shared by
// the peer and its packets in flight, which may be freed after the peer is
// gone; the last one deletes it.
struct Backlog {
    std::size_t Bytes = 0;
    std::size_t References = 1;
};

void Release(Backlog* backlog) {
    if (--backlog->References == 0) {
        delete backlog;
    }
}

void ENET_CALLBACK OnPacketFreed(ENetPacket* packet) {
    auto* backlog = static_cast<Backlog*>(packet->userData);
    if (backlog) {
        backlog->Bytes -= packet->dataLength;
        Release(backlog);
    }
}

struct PeerRecord {
    ConnectionId Id = 0;
    ENetPeer* Peer = nullptr;
    Backlog* Queue = nullptr;
    bool Closing = false;
    // What this pass has for the peer, one bundle per channel; kept between
    // passes so their storage is reused.
    std::vector<std::uint8_t> Bundles[CHANNEL_COUNT];
    bool Pending = false;
    bool CloseAfter = false;
};

}  // namespace

struct EnetServer::Impl {
    ENetHost* Host = nullptr;
    ServerCore* Core = nullptr;
    EnetSettings Settings;
    LogSink Log;
    std::chrono::steady_clock::time_point Start = std::chrono::steady_clock::now();
    ConnectionId NextId = 1;
    std::unordered_map<ConnectionId, PeerRecord> Peers;
    Counters Stats;

    ~Impl() {
        for (auto& [id, record] : Peers) {
            Release(record.Queue);
        }
        if (Host) {
            enet_host_destroy(Host);
        }
    }

    std::int64_t NowMs() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - Start)
            .count();
    }

    void Write(LogLevel level, std::string_view line) const {
        if (Log) {
            Log(level, line);
        }
    }

    void OnEvent(ENetEvent& event, std::int64_t nowMs) {
        switch (event.type) {
            case ENET_EVENT_TYPE_CONNECT: {
                ConnectionId id = NextId++;
                PeerRecord& record = Peers[id];
                record.Id = id;
                record.Peer = event.peer;
                record.Queue = new Backlog();
                event.peer->data = reinterpret_cast<void*>(static_cast<std::uintptr_t>(id));
                enet_peer_timeout(event.peer, 0, Settings.PeerTimeoutMs, Settings.PeerTimeoutMs);
                char address[64] = {};
                enet_address_get_host_ip(&event.peer->address, address, sizeof(address));
                Write(LogLevel::Info, fmt::format("connection {} from {}:{}", id, address,
                                                  event.peer->address.port));
                Core->Open(id, nowMs);
                break;
            }
            case ENET_EVENT_TYPE_RECEIVE: {
                auto id =
                    static_cast<ConnectionId>(reinterpret_cast<std::uintptr_t>(event.peer->data));
                std::span<const std::uint8_t> packet(event.packet->data, event.packet->dataLength);
                bool whole = ForEachFrame(packet, MAX_MESSAGE_BYTES, [&](auto frame) {
                    ++Stats.MessagesIn;
                    Core->Receive(id, frame, nowMs);
                });
                if (!whole) {
                    // A broken frame is as malformed as a broken message; the
                    // core counts it through an empty message.
                    Core->Receive(id, {}, nowMs);
                }
                enet_packet_destroy(event.packet);
                break;
            }
            case ENET_EVENT_TYPE_DISCONNECT: {
                auto id =
                    static_cast<ConnectionId>(reinterpret_cast<std::uintptr_t>(event.peer->data));
                auto it = Peers.find(id);
                if (it != Peers.end()) {
                    Release(it->second.Queue);
                    Peers.erase(it);
                    Core->Close(id, nowMs);
                }
                event.peer->data = nullptr;
                break;
            }
            case ENET_EVENT_TYPE_NONE:
                break;
        }
    }

    void SendBundle(PeerRecord& record, Channel lane, std::vector<std::uint8_t>& bundle) {
        if (bundle.empty()) {
            return;
        }
        ENetPacket* packet = enet_packet_create(bundle.data(), bundle.size(), PacketFlags(lane));
        bundle.clear();
        if (!packet) {
            return;
        }
        packet->userData = record.Queue;
        packet->freeCallback = OnPacketFreed;
        record.Queue->Bytes += packet->dataLength;
        ++record.Queue->References;
        if (enet_peer_send(record.Peer, static_cast<enet_uint8>(lane), packet) != 0) {
            enet_packet_destroy(packet);
            return;
        }
        ++Stats.PacketsOut;
    }

    void SendOutgoing(std::int64_t nowMs, bool flush = true) {
        // Messages for one peer in this pass go into one packet per channel.
        // A second round sends the goodbyes of peers dropped in the first.
        for (int round = 0; round < 2; ++round) {
            std::vector<PeerRecord*> pending;
            for (Outgoing& out : Core->TakeOutgoing()) {
                auto it = Peers.find(out.To);
                if (it == Peers.end() || it->second.Closing) {
                    continue;
                }
                PeerRecord& record = it->second;
                if (!record.Pending) {
                    record.Pending = true;
                    pending.push_back(&record);
                }
                auto lane = static_cast<std::size_t>(out.Lane);
                std::size_t cap =
                    out.Lane == Channel::Reliable ? MAX_BUNDLE_BYTES : UNRELIABLE_BUNDLE_BYTES;
                auto& bundle = record.Bundles[lane];
                if (!bundle.empty() && bundle.size() + out.Message->Bytes.size() + 4 > cap) {
                    SendBundle(record, out.Lane, bundle);
                }
                AppendFrame(bundle, out.Message->Bytes);
                ++Stats.MessagesOut;
                record.CloseAfter = record.CloseAfter || out.CloseAfter;
            }
            for (PeerRecord* record : pending) {
                record->Pending = false;
                for (std::size_t lane = 0; lane < CHANNEL_COUNT; ++lane) {
                    SendBundle(*record, static_cast<Channel>(lane), record->Bundles[lane]);
                }
                if (record->CloseAfter) {
                    record->Closing = true;
                    enet_peer_disconnect_later(record->Peer, 0);
                } else if (record->Queue->Bytes > Settings.MaxBacklogBytes) {
                    Core->Drop(record->Id, DisconnectCause::BacklogExceeded,
                               fmt::format("more than {} bytes waiting to be sent",
                                           Settings.MaxBacklogBytes),
                               nowMs);
                }
            }
        }
        if (flush) {
            enet_host_flush(Host);
        }
    }
};

EnetServer::EnetServer(std::unique_ptr<Impl> impl) : _impl(std::move(impl)) {}

EnetServer::~EnetServer() = default;

engine::Result<std::unique_ptr<EnetServer>> EnetServer::Create(const std::string& bindAddress,
                                                               std::uint16_t port,
                                                               const EnetSettings& settings,
                                                               ServerCore& core, LogSink log) {
    if (!InitializeEnet()) {
        return engine::Error{"ENet could not be initialised."};
    }
    ENetAddress address{};
    address.port = port;
    if (bindAddress.empty() || bindAddress == "0.0.0.0") {
        address.host = ENET_HOST_ANY;
    } else if (enet_address_set_host(&address, bindAddress.c_str()) != 0) {
        return engine::Error{fmt::format("Cannot resolve the bind address '{}'.", bindAddress)};
    }
    std::size_t slots = std::min<std::size_t>(std::max<std::size_t>(1, settings.MaxConnections),
                                              ENET_PROTOCOL_MAXIMUM_PEER_ID);
    ENetHost* host = enet_host_create(&address, slots, CHANNEL_COUNT, 0, 0);
    if (!host) {
        return engine::Error{
            fmt::format("Cannot listen on {}:{} (is the port in use?).", bindAddress, port)};
    }
    ConfigureHost(host, settings);
    auto impl = std::make_unique<Impl>();
    impl->Host = host;
    impl->Core = &core;
    impl->Settings = settings;
    impl->Log = std::move(log);
    return std::unique_ptr<EnetServer>(new EnetServer(std::move(impl)));
}

std::uint16_t EnetServer::Port() const {
    ENetAddress address{};
    if (enet_socket_get_address(_impl->Host->socket, &address) != 0) {
        return 0;
    }
    return address.port;
}

std::int64_t EnetServer::NowMs() const {
    return _impl->NowMs();
}

void EnetServer::Service(std::uint32_t waitMs) {
    Impl& s = *_impl;
    ENetEvent event;
    int result = enet_host_service(s.Host, &event, waitMs);
    std::int64_t nowMs = s.NowMs();
    // Everything ENet received in one read (up to a few hundred datagrams) is
    // handled before anything is sent, so the answers to one batch bound for
    // one peer share a packet; they leave with the next read, which sends
    // what is queued before it receives.
    for (int handled = 0; result > 0 && handled < 4096; ++handled) {
        s.OnEvent(event, nowMs);
        result = enet_host_check_events(s.Host, &event);
        if (result == 0) {
            s.SendOutgoing(nowMs, false);
            result = enet_host_service(s.Host, &event, 0);
            nowMs = s.NowMs();
        }
    }
    s.Core->Update(nowMs);
    s.SendOutgoing(nowMs);
}

void EnetServer::Shutdown() {
    Impl& s = *_impl;
    std::int64_t nowMs = s.NowMs();
    std::vector<ConnectionId> ids;
    for (const auto& [id, record] : s.Peers) {
        ids.push_back(id);
    }
    for (ConnectionId id : ids) {
        s.Core->Drop(id, DisconnectCause::ServerShutdown, "the server is shutting down", nowMs);
    }
    s.SendOutgoing(nowMs);
    // Give the goodbyes a moment to leave and be acknowledged.
    ENetEvent event;
    for (int i = 0; i < 50 && !s.Peers.empty(); ++i) {
        while (enet_host_service(s.Host, &event, 5) > 0) {
            s.OnEvent(event, s.NowMs());
        }
    }
}

const EnetServer::Counters& EnetServer::Stats() const {
    return _impl->Stats;
}

}  // namespace vellumbra::net
