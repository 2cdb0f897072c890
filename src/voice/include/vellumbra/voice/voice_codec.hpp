#pragma once

// Opus encoding and decoding of 20 ms mono frames at 48 kHz, with in-band
// forward error correction so a receiver can rebuild a lost frame from the
// next one.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>
#include <vellumbra/engine/result.hpp>

#include "vellumbra/voice/voice_frame.hpp"

namespace vellumbra::voice {

// The encoder's bitrate unless a setting says otherwise, in bits a second.
constexpr int DEFAULT_VOICE_BITRATE = 24000;
// The settings key of the bitrate.
constexpr const char* VOICE_BITRATE_KEY = "voice.bitrate";
// Opus accepts 6 to 510 kbit/s; voice outside this range is refused.
constexpr int MIN_VOICE_BITRATE = 6000;
constexpr int MAX_VOICE_BITRATE = 510000;

// One sender's encoder. Not copyable; one per outgoing stream.
class VoiceEncoder {
public:
    // Fails with a message when Opus refuses the settings (a bitrate out of
    // range among them).
    static engine::Result<std::unique_ptr<VoiceEncoder>> Create(
        int bitrate = DEFAULT_VOICE_BITRATE);
    ~VoiceEncoder();
    VoiceEncoder(const VoiceEncoder&) = delete;
    VoiceEncoder& operator=(const VoiceEncoder&) = delete;

    // Encodes exactly VOICE_FRAME_SAMPLES samples in [-1, 1] into one Opus
    // packet; an error when the frame has another length or Opus fails.
    engine::Result<std::vector<std::uint8_t>> Encode(std::span<const float> frame);

    int Bitrate() const { return _bitrate; }

private:
    struct Opus;
    VoiceEncoder(std::unique_ptr<Opus> opus, int bitrate);
    std::unique_ptr<Opus> _opus;
    int _bitrate;
};

// One remote sender's decoder; every call writes VOICE_FRAME_SAMPLES samples.
class VoiceDecoder {
public:
    static engine::Result<std::unique_ptr<VoiceDecoder>> Create();
    ~VoiceDecoder();
    VoiceDecoder(const VoiceDecoder&) = delete;
    VoiceDecoder& operator=(const VoiceDecoder&) = delete;

    // Decodes one packet; fails, leaving `out` silent, when Opus cannot
    // decode it or it holds another duration than one frame.
    engine::Status Decode(std::span<const std::uint8_t> packet, std::span<float> out);
    // Rebuilds the frame before `nextPacket` from its error-correction data.
    engine::Status DecodeFromNext(std::span<const std::uint8_t> nextPacket, std::span<float> out);
    // Opus's own concealment of a frame that never came.
    void Conceal(std::span<float> out);
    // Forgets the stream's state, as after a jump in the stream.
    void Reset();

private:
    struct Opus;
    explicit VoiceDecoder(std::unique_ptr<Opus> opus);
    engine::Status Run(const std::uint8_t* packet, std::size_t bytes, std::span<float> out,
                       bool fec);
    std::unique_ptr<Opus> _opus;
};

}  // namespace vellumbra::voice
