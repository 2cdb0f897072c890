/*
 * Feeds synthetic samples to the voice mixer, the null audio output and the audio ring, without a
 * device or a room. The mixer tests run the same cycle for each frame, Begin, then Add once per
 * speaker, then End, and read the output only after End. The ring test is the one that uses a
 * second thread, with one writer and one reader.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <thread>
#include <vector>
#include <vellumbra/voice/audio_output.hpp>
#include <vellumbra/voice/audio_ring.hpp>
#include <vellumbra/voice/tone_generator.hpp>
#include <vellumbra/voice/voice_frame.hpp>
#include <vellumbra/voice/voice_mixer.hpp>

namespace vellumbra::voice {
namespace {

using Frame = std::array<float, VOICE_FRAME_SAMPLES>;

// Gives 0 for an empty span. A NaN sample would not show in the result, because std::max keeps its
// first argument when the comparison is false.
float Peak(std::span<const float> samples) {
    float peak = 0.0f;
    for (float s : samples) {
        peak = std::max(peak, std::abs(s));
    }
    return peak;
}

TEST(VoiceMixer, LimitsLoudSpeakersAndPassesQuietOnes) {
    VoiceMixer mixer;
    ToneGenerator first(440.0f, 1.0f, VOICE_SAMPLE_RATE), second(440.0f, 1.0f, VOICE_SAMPLE_RATE);
    Frame a{}, b{}, out{};
    // The limit is asserted from the very first frame, so the mixer gets no frames to settle in
    // while its input peaks near 2.0.
    for (int i = 0; i < 20; ++i) {
        first.Fill(a);
        second.Fill(b);
        mixer.Begin(out);
        mixer.Add(a, out);
        mixer.Add(b, out);
        mixer.End(out);
        ASSERT_LE(Peak(out), VoiceMixer::LIMIT + 1e-6f) << "frame " << i;
    }
    // Two full-scale tones in phase: held just under the limit, not crushed.
    EXPECT_GT(Peak(out), 0.9f);

    // A quiet speaker after ~1 s passes unchanged once the gain recovered.
    ToneGenerator quiet(300.0f, 0.2f, VOICE_SAMPLE_RATE);
    // The same mixer is kept, so these 50 frames of 20 ms start with the gain that the loud tones
    // pulled down.
    for (int i = 0; i < 50; ++i) {
        quiet.Fill(a);
        mixer.Begin(out);
        mixer.Add(a, out);
        mixer.End(out);
    }
    EXPECT_NEAR(mixer.Gain(), 1.0f, 1e-3f);
    EXPECT_NEAR(Peak(out), Peak(a), 1e-3f);
}

TEST(VoiceMixer, ReplacesSamplesThatAreNotNumbersWithSilence) {
    VoiceMixer mixer;
    Frame a{}, out{};
    a.fill(0.1f);
    a[5] = std::nanf("");
    a[6] = INFINITY;
    mixer.Begin(out);
    mixer.Add(a, out);
    mixer.End(out);
    EXPECT_EQ(out[5], 0.0f);
    EXPECT_EQ(out[6], 0.0f);
    EXPECT_NEAR(out[7], 0.1f, 1e-6f);
}

TEST(NullAudioOutput, TakesFramesAtThePaceOfTime) {
    NullAudioOutput output;
    Frame frame{};
    int taken = 0;
    for (int step = 0; step <= 60; ++step) {  // one second at 60 frames a second
        for (int n = output.FramesWanted(step / 60.0); n > 0; --n) {
            output.Write(frame);
            ++taken;
        }
    }
    // Step 60 falls exactly on 1.0 s, so the frame due at 1000 ms counts too: 1000 / 20 + 1 = 51.
    EXPECT_EQ(taken, 51);  // frames starting at 0, 20, ..., 1000 ms
    // A long stall is not made up in a burst.
    EXPECT_LE(output.FramesWanted(100.0), 10);
}

TEST(AudioRing, HandsSamplesAcrossThreadsInOrderWithoutLoss) {
    AudioRing ring(1000);
    EXPECT_EQ(ring.Capacity(), 1024u);
    // A float holds whole numbers exactly up to 2^24, so each sample can carry its own index
    // without rounding.
    constexpr int TOTAL = 200000;
    std::thread writer([&] {
        std::vector<float> chunk(97);
        int next = 0;
        while (next < TOTAL) {
            const int count = std::min<int>(chunk.size(), TOTAL - next);
            for (int i = 0; i < count; ++i) {
                chunk[i] = static_cast<float>(next + i);
            }
            // Write may take fewer samples than offered. Only the accepted ones advance next, and
            // the following chunk is rebuilt from there.
            next += static_cast<int>(ring.Write(std::span<const float>(chunk.data(), count)));
        }
    });
    std::vector<float> out(131);
    int expected = 0;
    bool inOrder = true;
    while (expected < TOTAL) {
        const std::size_t read = ring.Read(out);
        for (std::size_t i = 0; i < read; ++i) {
            inOrder = inOrder && out[i] == static_cast<float>(expected++);
        }
    }
    writer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(ring.Available(), 0u);
    // Full: a write takes only what fits.
    std::vector<float> big(2000, 1.0f);
    EXPECT_EQ(ring.Write(big), 1024u);
    EXPECT_EQ(ring.Write(big), 0u);
}

}  // namespace
}  // namespace vellumbra::voice
