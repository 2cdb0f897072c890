#pragma once

// The voice frame on the wire: our own small header in front of one Opus
// packet. The room service carries the whole frame as opaque bytes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>
#include <vellumbra/engine/result.hpp>

namespace vellumbra::voice {

// Audio format of every voice stream: 48 kHz mono, 20 ms frames.
constexpr int VOICE_SAMPLE_RATE = 48000;
constexpr int VOICE_FRAME_SAMPLES = 960;
constexpr int VOICE_FRAME_MS = 20;

// The header's format version; a receiver drops frames of any other.
constexpr std::uint8_t VOICE_FRAME_VERSION = 1;
// Version (1 byte), sequence (2 bytes), timestamp (4 bytes), big-endian.
constexpr std::size_t VOICE_HEADER_BYTES = 7;
// The room service's limit for a whole voice frame.
constexpr std::size_t VOICE_FRAME_MAX_BYTES = 4000;

struct VoiceFrameHeader {
    std::uint8_t Version = VOICE_FRAME_VERSION;
    // Counts the sender's frames, wrapping at 65536.
    std::uint16_t Sequence = 0;
    // The first sample's number in the sender's stream, wrapping at 2^32.
    std::uint32_t Timestamp = 0;
    friend bool operator==(const VoiceFrameHeader&, const VoiceFrameHeader&) = default;
};

// A decoded frame; Payload points into the buffer it was parsed from and lives
// as long as that buffer.
struct VoiceFrameView {
    VoiceFrameHeader Header;
    std::span<const std::uint8_t> Payload;
};

// Header then payload. The caller keeps the payload small enough that the
// whole stays within VOICE_FRAME_MAX_BYTES.
std::vector<std::uint8_t> WriteVoiceFrame(const VoiceFrameHeader& header,
                                          std::span<const std::uint8_t> payload);

// Checks, in order: length at least a header, at most VOICE_FRAME_MAX_BYTES;
// the version; a non-empty payload. The error names the reason.
engine::Result<VoiceFrameView> ReadVoiceFrame(std::span<const std::uint8_t> frame);

// How far `later` is ahead of `earlier` across the 16-bit wrap, in
// [-32768, 32767]: positive when `later` is newer.
constexpr int SequenceDistance(std::uint16_t earlier, std::uint16_t later) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(later - earlier));
}

}  // namespace vellumbra::voice
