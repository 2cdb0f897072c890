#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace vellumbra::net {

// One ENet packet carries one or more messages, each preceded by its length
// as four bytes, little-endian, so that everything bound for one peer in one
// flush shares a packet.
inline void AppendFrame(std::vector<std::uint8_t>& bundle, std::span<const std::uint8_t> message) {
    auto size = static_cast<std::uint32_t>(message.size());
    std::uint8_t head[4] = {static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
                            static_cast<std::uint8_t>(size >> 16),
                            static_cast<std::uint8_t>(size >> 24)};
    bundle.insert(bundle.end(), head, head + 4);
    bundle.insert(bundle.end(), message.begin(), message.end());
}

// Whether a message of messageBytes joins bundle without taking it past
// limit; an empty bundle takes any message, so one too large leaves alone.
inline bool FitsInBundle(const std::vector<std::uint8_t>& bundle, std::size_t messageBytes,
                         std::size_t limit) {
    return bundle.empty() || bundle.size() + 4 + messageBytes <= limit;
}

// Calls each(frame) for every message in a packet. Returns false, after the
// frames that were whole, when a length runs past the packet or the cap;
// then `fault`, when given, says which and how large.
template <class Each>
bool ForEachFrame(std::span<const std::uint8_t> packet, std::size_t maxFrame, Each&& each,
                  std::string* fault = nullptr) {
    std::size_t at = 0;
    auto fail = [&](std::string text) {
        if (fault) {
            *fault = std::move(text);
        }
        return false;
    };
    while (at < packet.size()) {
        if (packet.size() - at < 4) {
            return fail("a frame length cut short by the end of its packet (" +
                        std::to_string(packet.size() - at) + " bytes left)");
        }
        std::uint32_t size = static_cast<std::uint32_t>(packet[at]) |
                             static_cast<std::uint32_t>(packet[at + 1]) << 8 |
                             static_cast<std::uint32_t>(packet[at + 2]) << 16 |
                             static_cast<std::uint32_t>(packet[at + 3]) << 24;
        at += 4;
        if (size > maxFrame) {
            return fail("a frame of " + std::to_string(size) + " bytes exceeds the limit of " +
                        std::to_string(maxFrame));
        }
        if (size > packet.size() - at) {
            return fail("a frame of " + std::to_string(size) +
                        " bytes runs past the end of its packet (" +
                        std::to_string(packet.size() - at) + " bytes left)");
        }
        each(packet.subspan(at, size));
        at += size;
    }
    return true;
}

}  // namespace vellumbra::net
