#pragma once

#include <cstddef>
#include <cstdint>

namespace vellumbra::net {

// Hard bounds of the wire format. Every decoder checks them before it
// allocates; the server's adjustable caps live in ServerSettings.

// The largest message either side accepts. A buffered call that carries the
// largest profile picture the image limits allow (a 256 x 256 RGBA PNG,
// about 270 KB when it does not compress) must fit, with room for the
// envelope and the call's other arguments.
inline constexpr std::size_t MAX_MESSAGE_BYTES = 512 * 1024;

// Room names and nicknames are UTF-8; 256 bytes hold 64 UTF-16 code units of
// any script (at most 4 bytes per pair of units, 3 per single unit).
inline constexpr std::size_t MAX_ROOM_NAME_BYTES = 256;
inline constexpr std::size_t MAX_NICKNAME_BYTES = 256;
// Template names, method names, property keys, identity and version strings.
inline constexpr std::size_t MAX_NAME_BYTES = 128;
// Human-readable texts sent by the server (refusal messages, causes).
inline constexpr std::size_t MAX_TEXT_BYTES = 512;

// Items in any one array, values or lists alike.
inline constexpr std::size_t MAX_ARRAY_ITEMS = 4096;
// Arrays nested inside one value (an array of arrays is depth 2).
inline constexpr std::size_t MAX_VALUE_DEPTH = 4;
// Values in one client message, nested ones and the envelope's fields
// included. A
// value takes a byte on the wire and some 40 decoded, so without this a
// message of 400 KB of nested arrays decoded to 16 MB.
inline constexpr std::size_t MAX_MESSAGE_VALUES = 16384;

inline constexpr std::size_t MAX_LISTED_ROOMS = 1024;
inline constexpr std::size_t MAX_ROOM_PEERS = 1024;
inline constexpr std::size_t MAX_PROPERTIES_PER_MESSAGE = 256;
inline constexpr std::size_t MAX_EVENT_RECIPIENTS = 256;
// One encoded voice frame; 20 ms of Opus stays far below this.
inline constexpr std::size_t MAX_VOICE_FRAME_BYTES = 4000;
// A cluster's one-time ticket: the room name and nickname at their caps, a
// server's address, the signature.
inline constexpr std::size_t MAX_TICKET_BYTES = 1024;

// Object ids: a peer numbers the objects it creates from
// peer * OBJECT_IDS_PER_PEER + 1 upwards; ids below OBJECT_IDS_PER_PEER belong
// to scene objects, which every peer knows by the same id without a creation.
inline constexpr std::uint32_t OBJECT_IDS_PER_PEER = 10000;

}  // namespace vellumbra::net
