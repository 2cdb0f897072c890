// The yardstick for the room server's own cost: a bare ENet relay with no room
// logic. Peers are grouped in rooms of --room-size by arrival; every packet is
// forwarded as it is to the other peers of the sender's group.
//   enet_bare_relay --port N [--room-size 8]

#include <enet/enet.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) {
    g_stop = 1;
}
}  // namespace

int main(int argc, char** argv) {
    int port = 7351;
    std::size_t roomSize = 8;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--port") == 0) {
            port = std::atoi(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--room-size") == 0) {
            roomSize = static_cast<std::size_t>(std::atoi(argv[i + 1]));
        }
    }
    if (enet_initialize() != 0 || roomSize == 0) {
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
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::printf("relaying on port %d in rooms of %zu\n", port, roomSize);
    std::fflush(stdout);

    std::vector<std::vector<ENetPeer*>> rooms;
    std::size_t arrivals = 0;
    ENetEvent event;
    while (!g_stop) {
        int result = enet_host_service(host, &event, 2);
        // Handle what arrived, then flush once, as the room server does.
        for (int handled = 0; result > 0 && handled < 4096; ++handled) {
            if (event.type == ENET_EVENT_TYPE_CONNECT) {
                std::size_t room = arrivals++ / roomSize;
                if (rooms.size() <= room) {
                    rooms.resize(room + 1);
                }
                rooms[room].push_back(event.peer);
                event.peer->data = reinterpret_cast<void*>(room);
            } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                auto room = reinterpret_cast<std::size_t>(event.peer->data);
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
