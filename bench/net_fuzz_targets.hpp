#pragma once

// The room service's fuzz targets as functions, so that one test executable
// replays every saved corpus through them. Each fuzz program defines
// LLVMFuzzerTestOneInput on one of them (VELLUMBRA_FUZZ_ENTRY). Each returns
// 0, and traps on a broken invariant.

#include <cstddef>
#include <cstdint>

// Commands of one datagram from a freshly connected ENet peer.
int FuzzEnetDatagram(const std::uint8_t* data, std::size_t size);
// Datagrams of a spoofing party and a proven client towards one server host
// with the connect cookie on.
int FuzzConnectCookie(const std::uint8_t* data, std::size_t size);
// A session of several peers against the room logic.
int FuzzRoomSession(const std::uint8_t* data, std::size_t size);
