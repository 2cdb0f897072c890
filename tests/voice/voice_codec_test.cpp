/*
 * Tests the voice codec and the frame format that carries its packets. Tones go through an encoder
 * and decoder pair and are judged by measured frequency and level, not sample by sample, because
 * the codec is lossy and shifts the signal in time. Further tests cover refused input, rebuilding
 * a lost frame, the header's round trip and the distance between wrapping sequence numbers.
 * Encoder and decoder keep state between calls, so packets are made and decoded in stream order.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>
#include <vellumbra/voice/tone_generator.hpp>
#include <vellumbra/voice/voice_codec.hpp>
#include <vellumbra/voice/voice_frame.hpp>

namespace vellumbra::voice {
namespace {

using Frame = std::array<float, VOICE_FRAME_SAMPLES>;

// Upward zero crossings a second: a pure tone's frequency.
float EstimateFrequency(const std::vector<float>& samples) {
    int crossings = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        // Counting only the step from below zero to zero or above takes each period once. For 440
        // Hz, the 45 compared frames hold 43200 samples, or 0.9 s, with about 396 crossings: 396 *
        // 48000 / 43200 = 440.
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f) {
            ++crossings;
        }
    }
    return crossings * float(VOICE_SAMPLE_RATE) / float(samples.size());
}

struct ToneCase {
    float Frequency;
    float Level;
};

class ToneThroughCodec : public ::testing::TestWithParam<ToneCase> {};

TEST_P(ToneThroughCodec, KeepsItsFrequencyAndLevel) {
    auto encoder = VoiceEncoder::Create();
    auto decoder = VoiceDecoder::Create();
    ASSERT_TRUE(encoder.IsOk() && decoder.IsOk());
    ToneGenerator tone(GetParam().Frequency, GetParam().Level, VOICE_SAMPLE_RATE);
    std::vector<float> original, decoded;
    for (int i = 0; i < 50; ++i) {
        Frame in{}, out{};
        tone.Fill(in);
        auto packet = encoder.Value()->Encode(in);
        ASSERT_TRUE(packet.IsOk()) << packet.ErrorMessage();
        // Even with its header the packet must stay strictly below the frame limit.
        EXPECT_LT(packet->size() + VOICE_HEADER_BYTES, VOICE_FRAME_MAX_BYTES);
        ASSERT_TRUE(decoder.Value()->Decode(packet.Value(), out));
        // The codec's start-up frames are left out of the comparison.
        if (i >= 5) {
            // Both signals skip the same frames, so the levels are taken over equal lengths.
            original.insert(original.end(), in.begin(), in.end());
            decoded.insert(decoded.end(), out.begin(), out.end());
        }
    }
    // Two percent is 4.4 Hz at 220 Hz. One crossing more or less over 0.9 s moves the estimate by
    // about 1.1 Hz, so counting at the edges can't fail the test.
    EXPECT_NEAR(EstimateFrequency(decoded), GetParam().Frequency, GetParam().Frequency * 0.02f);
    EXPECT_NEAR(LevelDbfs(decoded), LevelDbfs(original), 1.5f);
}

INSTANTIATE_TEST_SUITE_P(Tones, ToneThroughCodec,
                         ::testing::Values(ToneCase{440.0f, 0.5f}, ToneCase{220.0f, 0.1f},
                                           ToneCase{1000.0f, 0.8f}));

TEST(VoiceCodec, RefusesBadSettingsAndFrames) {
    EXPECT_FALSE(VoiceEncoder::Create(100).IsOk());
    EXPECT_EQ(VoiceEncoder::Create(600000).ErrorMessage(),
              "voice bitrate 600000 bit/s is outside 6000 to 510000");
    auto encoder = VoiceEncoder::Create();
    std::vector<float> shortFrame(100);
    EXPECT_EQ(encoder.Value()->Encode(shortFrame).ErrorMessage(),
              "voice frame of 100 samples, not 960");

    auto decoder = VoiceDecoder::Create();
    Frame out;
    // Filled with ones first, so the zero below shows that a failed Decode overwrites the output
    // with silence and doesn't leave old samples in it.
    out.fill(1.0f);
    const std::vector<std::uint8_t> garbage = {0xff, 0xff, 0xff};
    EXPECT_FALSE(decoder.Value()->Decode(garbage, out));
    EXPECT_EQ(out[0], 0.0f);
    // An empty packet is refused as well; it isn't taken as a request to conceal a loss.
    EXPECT_FALSE(decoder.Value()->Decode(std::vector<std::uint8_t>{}, out));
}

TEST(VoiceCodec, ConcealsALostFrameFromTheNextOnesCorrection) {
    auto encoder = VoiceEncoder::Create();
    auto decoder = VoiceDecoder::Create();
    ToneGenerator tone(300.0f, 0.5f, VOICE_SAMPLE_RATE);
    std::vector<std::vector<std::uint8_t>> packets;
    for (int i = 0; i < 20; ++i) {
        Frame in{};
        tone.Fill(in);
        packets.push_back(encoder.Value()->Encode(in).Value());
    }
    Frame out{};
    // Frames 0 to 9 bring the decoder to the state it would have when frame 10 goes missing.
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(decoder.Value()->Decode(packets[i], out));
    }
    // Frame 10 is lost: rebuilt from frame 11, it still carries the tone.
    ASSERT_TRUE(decoder.Value()->DecodeFromNext(packets[11], out));
    // A constant 0.5 / sqrt(2), about 0.354, has the same RMS as a sine of amplitude 0.5, so it
    // serves as the tone's level. The rebuilt frame may be up to 10 dB quieter.
    EXPECT_GT(LevelDbfs(out), LevelDbfs(std::vector<float>(960, 0.5f / std::sqrt(2.0f))) - 10.0f);
    // Conceal gets no packet at all and must extend the sound from the decoder's state; the bound
    // just asks that it isn't silence.
    decoder.Value()->Conceal(out);
    EXPECT_GT(LevelDbfs(out), -60.0f);
}

struct HeaderCase {
    const char* Name;
    std::vector<std::uint8_t> Bytes;
    const char* Error;
};

TEST(VoiceFrame, RoundTripsItsHeaderAndRefusesBadFrames) {
    const std::vector<std::uint8_t> payload = {1, 2, 3};
    // The headers cover zero, the highest sequence number and fields whose bytes all differ, so a
    // reader and writer that disagree on byte order or position would show up.
    for (const VoiceFrameHeader header :
         {VoiceFrameHeader{1, 0, 0}, VoiceFrameHeader{1, 65535, 0xfffffe40u},
          VoiceFrameHeader{1, 0x1234, 0x89abcdefu}}) {
        const auto bytes = WriteVoiceFrame(header, payload);
        ASSERT_EQ(bytes.size(), VOICE_HEADER_BYTES + payload.size());
        auto read = ReadVoiceFrame(bytes);
        ASSERT_TRUE(read.IsOk()) << read.ErrorMessage();
        EXPECT_EQ(read->Header, header);
        EXPECT_EQ(std::vector<std::uint8_t>(read->Payload.begin(), read->Payload.end()), payload);
    }
    // The header takes 7 bytes: the "no audio" case is a bare header, and the version cases add
    // one byte of payload so that the version is what fails. The 4001 bytes start with the valid
    // version 1, which leaves the length as the reason.
    const HeaderCase refusals[] = {
        {"empty", {}, "voice frame truncated: 0 bytes, shorter than its header"},
        {"cut header", {1, 0, 0, 0}, "voice frame truncated: 4 bytes, shorter than its header"},
        {"version 0", {0, 0, 1, 0, 0, 0, 0, 9}, "voice frame of unknown version 0"},
        {"version 2", {2, 0, 1, 0, 0, 0, 0, 9}, "voice frame of unknown version 2"},
        {"no audio", {1, 0, 1, 0, 0, 0, 0}, "voice frame without audio"},
        {"too long", std::vector<std::uint8_t>(4001, 1), "voice frame too long: 4001 bytes"},
    };
    for (const HeaderCase& c : refusals) {
        auto read = ReadVoiceFrame(c.Bytes);
        ASSERT_FALSE(read.IsOk()) << c.Name;
        EXPECT_EQ(read.ErrorMessage(), c.Error) << c.Name;
    }
}

// The distance is the second number minus the first, modulo 65536, read as a signed 16-bit value:
// 4 - 65530 = -65526, which wraps to 10. Exactly half the range, 32768, counts as behind.
TEST(VoiceFrame, SequenceDistanceCrossesTheWrap) {
    EXPECT_EQ(SequenceDistance(65535, 0), 1);
    EXPECT_EQ(SequenceDistance(0, 65535), -1);
    EXPECT_EQ(SequenceDistance(65530, 4), 10);
    EXPECT_EQ(SequenceDistance(100, 100), 0);
    EXPECT_EQ(SequenceDistance(0, 32767), 32767);
    EXPECT_EQ(SequenceDistance(0, 32768), -32768);
}

}  // namespace
}  // namespace vellumbra::voice
