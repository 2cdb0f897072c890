#pragma once

#include <enet/enet.h>
#include <sys/random.h>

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

inline enet_uint32 PacketFlags(Channel lane) {
    return lane == Channel::Reliable ? ENET_PACKET_FLAG_RELIABLE : 0;
}

}  // namespace vellumbra::net
