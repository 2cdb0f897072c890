/*
 * Turns mono voice frames of VOICE_FRAME_SAMPLES samples into Opus packets and back. An encoder or
 * decoder owns one Opus state that carries over between calls, so a stream needs its own instance
 * and its frames must pass through in order. Create does the work that can fail and reports it as
 * a Result. Decode, DecodeFromNext and Conceal end in Run, which checks sizes before it touches
 * the Opus state.
 */
#include "vellumbra/voice/voice_codec.hpp"

#include <opus.h>

#include <algorithm>
#include <string>

namespace vellumbra::voice {

namespace {

engine::Error OpusError(const char* what, int code) {
    return engine::Error{std::string(what) + ": " + opus_strerror(code)};
}

}  // namespace

// Owns the native encoder from the moment Create makes it, so Create's early returns release it
// too.
struct VoiceEncoder::Opus {
    OpusEncoder* Encoder = nullptr;
    ~Opus() { opus_encoder_destroy(Encoder); }
};

struct VoiceDecoder::Opus {
    OpusDecoder* Decoder = nullptr;
    ~Opus() { opus_decoder_destroy(Decoder); }
};

VoiceEncoder::VoiceEncoder(std::unique_ptr<Opus> opus, int bitrate)
    : _opus(std::move(opus)), _bitrate(bitrate) {}
// Defaulted here, where Opus is a complete type, because unique_ptr needs the full definition to
// delete it.
VoiceEncoder::~VoiceEncoder() = default;

engine::Result<std::unique_ptr<VoiceEncoder>> VoiceEncoder::Create(int bitrate) {
    if (bitrate < MIN_VOICE_BITRATE || bitrate > MAX_VOICE_BITRATE) {
        return engine::Error{"voice bitrate " + std::to_string(bitrate) + " bit/s is outside " +
                             std::to_string(MIN_VOICE_BITRATE) + " to " +
                             std::to_string(MAX_VOICE_BITRATE)};
    }
    auto opus = std::make_unique<Opus>();
    int error = OPUS_OK;
    opus->Encoder = opus_encoder_create(VOICE_SAMPLE_RATE, 1, OPUS_APPLICATION_VOIP, &error);
    if (error != OPUS_OK || opus->Encoder == nullptr) {
        return OpusError("cannot create the voice encoder", error);
    }
    // Error correction only helps when the encoder expects losses; 10 %
    // matches the losses it is meant to ride out.
    const int settings[][2] = {{OPUS_SET_BITRATE_REQUEST, bitrate},
                               {OPUS_SET_INBAND_FEC_REQUEST, 1},
                               {OPUS_SET_PACKET_LOSS_PERC_REQUEST, 10},
                               {OPUS_SET_SIGNAL_REQUEST, OPUS_SIGNAL_VOICE}};
    // A refused setting fails Create as a whole, so no encoder exists with only some of its
    // settings applied.
    for (const auto& [request, value] : settings) {
        if (int code = opus_encoder_ctl(opus->Encoder, request, value); code != OPUS_OK) {
            return OpusError("cannot set up the voice encoder", code);
        }
    }
    return std::unique_ptr<VoiceEncoder>(new VoiceEncoder(std::move(opus), bitrate));
}

// Takes exactly one frame per call and returns one packet. A frame of another size is refused
// before Opus sees it, which leaves the encoder state as it was.
engine::Result<std::vector<std::uint8_t>> VoiceEncoder::Encode(std::span<const float> frame) {
    if (frame.size() != VOICE_FRAME_SAMPLES) {
        return engine::Error{"voice frame of " + std::to_string(frame.size()) + " samples, not " +
                             std::to_string(VOICE_FRAME_SAMPLES)};
    }
    // Far above what 20 ms at any voice bitrate needs, and below the room
    // service's limit with the header.
    std::vector<std::uint8_t> packet(1275);
    const opus_int32 bytes =
        opus_encode_float(_opus->Encoder, frame.data(), VOICE_FRAME_SAMPLES, packet.data(),
                          static_cast<opus_int32>(packet.size()));
    if (bytes < 0) {
        return OpusError("voice encoding failed", bytes);
    }
    // The return value is the number of bytes written, so the packet shrinks from 1275 bytes to
    // what the frame really took.
    packet.resize(static_cast<std::size_t>(bytes));
    return packet;
}

VoiceDecoder::VoiceDecoder(std::unique_ptr<Opus> opus) : _opus(std::move(opus)) {}
VoiceDecoder::~VoiceDecoder() = default;

engine::Result<std::unique_ptr<VoiceDecoder>> VoiceDecoder::Create() {
    auto opus = std::make_unique<Opus>();
    int error = OPUS_OK;
    opus->Decoder = opus_decoder_create(VOICE_SAMPLE_RATE, 1, &error);
    if (error != OPUS_OK || opus->Decoder == nullptr) {
        return OpusError("cannot create the voice decoder", error);
    }
    return std::unique_ptr<VoiceDecoder>(new VoiceDecoder(std::move(opus)));
}

// Shared path for the three public ways to fill a frame; a null packet means there is nothing to
// decode and Opus has to conceal. When out has the wrong size the call returns before writing to
// it; the later failures overwrite it with silence, so a caller that ignores the status does not
// play stale samples.
engine::Status VoiceDecoder::Run(const std::uint8_t* packet, std::size_t bytes,
                                 std::span<float> out, bool fec) {
    if (out.size() != VOICE_FRAME_SAMPLES) {
        return engine::Error{"voice output of " + std::to_string(out.size()) + " samples, not " +
                             std::to_string(VOICE_FRAME_SAMPLES)};
    }
    if (packet != nullptr) {
        // A packet of another duration would overrun or underfill the frame:
        // refuse it before decoding.
        const int samples =
            opus_packet_get_nb_samples(packet, static_cast<opus_int32>(bytes), VOICE_SAMPLE_RATE);
        if (samples < 0) {
            std::fill(out.begin(), out.end(), 0.0f);
            return OpusError("voice packet not decodable", samples);
        }
        if (samples != VOICE_FRAME_SAMPLES) {
            std::fill(out.begin(), out.end(), 0.0f);
            return engine::Error{"voice packet of " + std::to_string(samples) + " samples, not " +
                                 std::to_string(VOICE_FRAME_SAMPLES)};
        }
    }
    // With a null packet Opus extrapolates from the audio it decoded before. With fec set it
    // rebuilds the frame that came before this packet from the redundant copy inside it, and
    // conceals when the packet carries none.
    const int decoded = opus_decode_float(_opus->Decoder, packet, static_cast<opus_int32>(bytes),
                                          out.data(), VOICE_FRAME_SAMPLES, fec ? 1 : 0);
    if (decoded != VOICE_FRAME_SAMPLES) {
        std::fill(out.begin(), out.end(), 0.0f);
        return decoded < 0 ? engine::Status(OpusError("voice packet not decodable", decoded))
                           : engine::Status(engine::Error{"voice packet decoded short"});
    }
    return engine::Status::Ok();
}

engine::Status VoiceDecoder::Decode(std::span<const std::uint8_t> packet, std::span<float> out) {
    // An empty span may hold a null data pointer, which Run would take as a request to conceal; it
    // is reported as an error instead.
    if (packet.empty()) {
        std::fill(out.begin(), out.end(), 0.0f);
        return engine::Error{"empty voice packet"};
    }
    return Run(packet.data(), packet.size(), out, false);
}

// Recovers a lost frame from the packet that follows it: if frame 7 is missing, pass packet 8.
// Call this before Decode for that same packet, because the decoder state has to move through
// frame 7 before frame 8.
engine::Status VoiceDecoder::DecodeFromNext(std::span<const std::uint8_t> nextPacket,
                                            std::span<float> out) {
    if (nextPacket.empty()) {
        std::fill(out.begin(), out.end(), 0.0f);
        return engine::Error{"empty voice packet"};
    }
    return Run(nextPacket.data(), nextPacket.size(), out, true);
}

void VoiceDecoder::Conceal(std::span<float> out) {
    // Concealment has no status to return, so a failure ends as silence, also when out has the
    // wrong size and Run left it alone.
    if (!Run(nullptr, 0, out, false)) {
        std::fill(out.begin(), out.end(), 0.0f);
    }
}

void VoiceDecoder::Reset() {
    // Clears the prediction history but keeps the decoder, so the next packet is decoded as the
    // start of a stream.
    opus_decoder_ctl(_opus->Decoder, OPUS_RESET_STATE);
}

}  // namespace vellumbra::voice
