/*
 * Packs and parses the voice frame sent between peers: one version byte, a 16-bit sequence, a
 * 32-bit timestamp, then the Opus payload. Numbers travel high byte first. ReadVoiceFrame checks
 * length and version before it trusts the other fields.
 */
#include "vellumbra/voice/voice_frame.hpp"

#include <string>

namespace vellumbra::voice {

std::vector<std::uint8_t> WriteVoiceFrame(const VoiceFrameHeader& header,
                                          std::span<const std::uint8_t> payload) {
    std::vector<std::uint8_t> frame;
    frame.reserve(VOICE_HEADER_BYTES + payload.size());
    frame.push_back(header.Version);
    // Sequence 0x1234 goes out as 0x12, 0x34.
    frame.push_back(static_cast<std::uint8_t>(header.Sequence >> 8));
    frame.push_back(static_cast<std::uint8_t>(header.Sequence));
    for (int shift = 24; shift >= 0; shift -= 8) {
        frame.push_back(static_cast<std::uint8_t>(header.Timestamp >> shift));
    }
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

engine::Result<VoiceFrameView> ReadVoiceFrame(std::span<const std::uint8_t> frame) {
    if (frame.size() < VOICE_HEADER_BYTES) {
        return engine::Error{"voice frame truncated: " + std::to_string(frame.size()) +
                             " bytes, shorter than its header"};
    }
    if (frame.size() > VOICE_FRAME_MAX_BYTES) {
        return engine::Error{"voice frame too long: " + std::to_string(frame.size()) + " bytes"};
    }
    VoiceFrameView view;
    view.Header.Version = frame[0];
    if (view.Header.Version != VOICE_FRAME_VERSION) {
        return engine::Error{"voice frame of unknown version " + std::to_string(frame[0])};
    }
    view.Header.Sequence = static_cast<std::uint16_t>((frame[1] << 8) | frame[2]);
    // Each byte is widened first: shifted as a plain int, a top byte of 0x80 or more would not
    // fit.
    view.Header.Timestamp = (std::uint32_t{frame[3]} << 24) | (std::uint32_t{frame[4]} << 16) |
                            (std::uint32_t{frame[5]} << 8) | std::uint32_t{frame[6]};
    // The payload points into the caller's buffer and is not copied, so the view must not outlive
    // frame.
    view.Payload = frame.subspan(VOICE_HEADER_BYTES);
    if (view.Payload.empty()) {
        return engine::Error{"voice frame without audio"};
    }
    return view;
}

}  // namespace vellumbra::voice
