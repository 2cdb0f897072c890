#pragma once

#include <enet/enet.h>
#include <sys/random.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vellumbra/net/limits.hpp>
#include <vellumbra/net/protocol.hpp>
#include <vellumbra/net/transport/enet_transport.hpp>

namespace vellumbra::net {

// A bundle of several messages may exceed one message's cap; it never
// exceeds this.
inline constexpr std::size_t MAX_BUNDLE_BYTES = MAX_MESSAGE_BYTES + 64 * 1024;
// Bundles stay within one datagram of the path MTU (ENet's own datagrams are
// at most 1400 bytes with their headers): a lost fragment would take several
// streams with it, and an unreliable packet never fragments because of
// bundling. A single message larger than this still leaves alone.
inline constexpr std::size_t MTU_BUNDLE_BYTES = 1200;

inline bool InitializeEnet() {
    static std::once_flag once;
    static int result = -1;
    std::call_once(once, [] { result = enet_initialize(); });
    return result == 0;
}

// Our limits instead of ENet's loose defaults, the checksum on, and a seed
// for connection ids from the system's random source.
inline void ConfigureHost(ENetHost* host, const EnetSettings& settings) {
    host->checksum = enet_crc32;
    host->maximumPacketSize = MAX_BUNDLE_BYTES;
    host->maximumWaitingData = 4 * MAX_BUNDLE_BYTES;
    host->duplicatePeers = settings.MaxPeersPerAddress;
    std::uint32_t seed = 0;
    if (getrandom(&seed, sizeof(seed), 0) == static_cast<ssize_t>(sizeof(seed))) {
        host->randomSeed = seed;
    }
}

// ENet doubles a reliable command's retransmission timeout at every loss of
// it, without bound, and drops the peer once that timeout alone spans the
// peer timeout: at 20 % loss each way one command in a few hundred is lost
// six times running, so links timed out within a minute. Capped, every
// command is retried at least this often, and only a link that brings back
// no acknowledgement for the whole peer timeout drops.
inline constexpr enet_uint32 RETRANSMIT_CAP_MS = 1000;
// ENet pings only while nothing else awaits acknowledgement; these pings go
// out exactly when something does, so that acknowledgements keep coming while
// one lost command holds up the reliable channel, and a gone peer is noticed
// within a peer timeout and a second or two.
inline constexpr enet_uint32 KEEPALIVE_INTERVAL_MS = 500;
// Losses of one command after which ENet gives up on its own count, as a
// multiple of its first timeout; high enough that the time limit decides.
inline constexpr enet_uint32 TIMEOUT_LIMIT = 4096;

inline void ConfigurePeer(ENetPeer* peer, const EnetSettings& settings) {
    enet_peer_timeout(peer, TIMEOUT_LIMIT, settings.PeerTimeoutMs, settings.PeerTimeoutMs);
    enet_peer_ping_interval(peer, KEEPALIVE_INTERVAL_MS);
}

// Caps the retransmission timeouts of the peer's commands in flight, and
// makes ENet look at them again by the earliest.
inline void CapRetransmissions(ENetPeer* peer, enet_uint32 capMs) {
    ENetList* sent = &peer->sentReliableCommands;
    if (enet_list_empty(sent)) {
        return;
    }
    for (ENetListIterator it = enet_list_begin(sent); it != enet_list_end(sent);
         it = enet_list_next(it)) {
        auto* command = reinterpret_cast<ENetOutgoingCommand*>(it);
        command->roundTripTimeout = std::min(command->roundTripTimeout, capMs);
    }
    // ENet looks at its sent commands again only at this time.
    auto* first = reinterpret_cast<ENetOutgoingCommand*>(enet_list_front(sent));
    enet_uint32 due = first->sentTime + first->roundTripTimeout;
    if (static_cast<std::int32_t>(due - peer->nextTimeout) < 0) {
        peer->nextTimeout = due;
    }
}

// Caps the peer's retransmission timeouts and pings it while something
// awaits acknowledgement; call it every KEEPALIVE_INTERVAL_MS for every peer.
inline void KeepAlive(ENetPeer* peer) {
    if (enet_list_empty(&peer->sentReliableCommands)) {
        return;
    }
    CapRetransmissions(peer, RETRANSMIT_CAP_MS);
    enet_peer_ping(peer);
}

inline enet_uint32 PacketFlags(Channel lane) {
    return lane == Channel::Reliable ? ENET_PACKET_FLAG_RELIABLE : 0;
}

}  // namespace vellumbra::net
