// The yardstick for the room server's own cost: a bare ENet relay with no room
// logic. A peer's first reliable packet names its room (a 16-bit number after the
// 4-byte frame length, as vellumbra-load --bare sends it); every later packet
// is forwarded as it is to the other peers of that room, on its channel, except
// a ping, which goes back to its sender as the room server answers one.
//   enet_bare_relay --port N

#include <enet/enet.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) {
    g_stop = 1;
}

// Whether a packet's first message is a client's ping: after the frame length,
// a message array whose version (2) and kind (15) are both one-byte integers.
// Bare bots send a ping in a packet of its own.
bool IsPing(const ENetPacket& packet) {
    constexpr std::uint8_t VERSION = 2;
    constexpr std::uint8_t PING_KIND = 15;
    return packet.dataLength >= 7 && (packet.data[4] & 0xF0) == 0x90 && packet.data[5] == VERSION &&
           packet.data[6] == PING_KIND;
}
}  // namespace

int main(int argc, char** argv) {
    int port = 7351;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--port") == 0) {
            port = std::atoi(argv[i + 1]);
        }
    }
    if (enet_initialize() != 0) {
        return 1;
    }
    ENetAddress address{};
    address.host = ENET_HOST_ANY;
    address.port = static_cast<enet_uint16>(port);
    ENetHost* host = enet_host_create(&address, 4095, 3, 0, 0);
    if (!host) {
        std::fprintf(stderr, "cannot listen on port %d\n", port);
        return 1;
    }
    host->checksum = enet_crc32;
    // The room server's socket buffers, so that both survive the same
    // connection storm and the comparison is of relaying alone.
    enet_socket_set_option(host->socket, ENET_SOCKOPT_RCVBUF, 4 * 1024 * 1024);
    enet_socket_set_option(host->socket, ENET_SOCKOPT_SNDBUF, 4 * 1024 * 1024);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::printf("relaying on port %d\n", port);
    std::fflush(stdout);

    constexpr std::uintptr_t NO_ROOM = 0;
    std::vector<std::vector<ENetPeer*>> rooms(65536);
    ENetEvent event;
    while (!g_stop) {
        int result = enet_host_service(host, &event, 2);
        // Handle what arrived, then flush once, as the room server does.
        for (int handled = 0; result > 0 && handled < 4096; ++handled) {
            if (event.type == ENET_EVENT_TYPE_CONNECT) {
                event.peer->data = reinterpret_cast<void*>(NO_ROOM);
            } else if (event.type == ENET_EVENT_TYPE_RECEIVE &&
                       reinterpret_cast<std::uintptr_t>(event.peer->data) == NO_ROOM) {
                // The room comes on the reliable channel; a pose that overtook
                // it is dropped.
                if (event.channelID == 0 && event.packet->dataLength >= 6) {
                    std::size_t room = event.packet->data[4] | (event.packet->data[5] << 8);
                    rooms[room].push_back(event.peer);
                    event.peer->data = reinterpret_cast<void*>(room + 1);
                }
                enet_packet_destroy(event.packet);
            } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
                // ENet reuses the slot, so a departed peer leaves its room.
                auto tagged = reinterpret_cast<std::uintptr_t>(event.peer->data);
                if (tagged != NO_ROOM) {
                    auto& members = rooms[tagged - 1];
                    members.erase(std::remove(members.begin(), members.end(), event.peer),
                                  members.end());
                }
                event.peer->data = reinterpret_cast<void*>(NO_ROOM);
            } else if (event.type == ENET_EVENT_TYPE_RECEIVE && event.channelID == 0 &&
                       IsPing(*event.packet)) {
                if (enet_peer_send(event.peer, 0, event.packet) != 0) {
                    enet_packet_destroy(event.packet);
                }
            } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                auto room = reinterpret_cast<std::uintptr_t>(event.peer->data) - 1;
                for (ENetPeer* other : rooms[room]) {
                    if (other != event.peer && other->state == ENET_PEER_STATE_CONNECTED) {
                        enet_peer_send(other, event.channelID, event.packet);
                    }
                }
                if (event.packet->referenceCount == 0) {
                    enet_packet_destroy(event.packet);
                }
            }
            result = enet_host_check_events(host, &event);
            if (result == 0) {
                result = enet_host_service(host, &event, 0);
            }
        }
        enet_host_flush(host);
    }
    enet_host_destroy(host);
    return 0;
}
