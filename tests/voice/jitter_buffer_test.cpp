/*
 * Drives the voice jitter buffer with a simulated clock and compares what comes out, pull by pull,
 * with an expected string of letters. Helpers build a list of timed arrivals from a steady stream
 * by dropping or adding frames; the parameterised test feeds them in by time and pulls one output
 * frame every 20 ms. Two further tests push without that schedule, to check the capacity limit and
 * the delay chosen from measured jitter. Time comes in as an argument, so nothing here sleeps or
 * depends on the machine's speed.
 */
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>
#include <vellumbra/voice/jitter_buffer.hpp>
#include <vellumbra/voice/tone_generator.hpp>

namespace vellumbra::voice {
namespace {

// Every case numbers its frames from just below the wrap.
constexpr std::uint16_t BASE = 65530;
constexpr double FRAME = 0.02;

// Fifty consecutive packets of one tone, encoded once on first use and shared by the tests. A
// single encoder makes them in order because the codec carries state from frame to frame.
const std::vector<std::vector<std::uint8_t>>& TonePackets() {
    static const auto packets = [] {
        auto encoder = VoiceEncoder::Create().Value();
        ToneGenerator tone(440.0f, 0.5f, VOICE_SAMPLE_RATE);
        std::vector<std::vector<std::uint8_t>> result;
        for (int i = 0; i < 50; ++i) {
            std::array<float, VOICE_FRAME_SAMPLES> frame{};
            tone.Fill(frame);
            result.push_back(encoder->Encode(frame).Value());
        }
        return result;
    }();
    return packets;
}

std::unique_ptr<JitterBuffer> MakeBuffer() {
    return std::make_unique<JitterBuffer>(VoiceDecoder::Create().Value());
}

struct Push {
    int Frame;  // counted from BASE
    double Time;
};

// Frames [first, last) sent every 20 ms and arriving at once.
std::vector<Push> Steady(int first, int last, double start = 0.0) {
    std::vector<Push> pushes;
    for (int i = first; i < last; ++i) {
        // Times count from the first frame of the range: Steady(0, 10) puts frame 3 at 0.06, and
        // Steady(5, 8, 1.0) would put frame 5 at 1.0.
        pushes.push_back({i, start + (i - first) * FRAME});
    }
    return pushes;
}

// The switch has no default, so a compiler can warn when a new Playout value lacks a letter; '?'
// matches no expected string.
char Letter(Playout playout) {
    switch (playout) {
        case Playout::Silence:
            return 'S';
        case Playout::Decoded:
            return 'D';
        case Playout::Recovered:
            return 'R';
        case Playout::Concealed:
            return 'C';
    }
    return '?';
}

// The length of Expected also sets how many pulls the test makes, so a longer string watches the
// stream for longer.
struct JitterCase {
    const char* Name;
    std::vector<Push> Pushes;
    // One letter per 20 ms of output from time 0: Silence, Decoded,
    // Recovered, Concealed.
    const char* Expected;
    JitterCounters Counts;  // only the fields the case is about
};

std::ostream& operator<<(std::ostream& out, const JitterCase& c) {
    return out << c.Name;
}

// The frames that remain keep their times, so a loss leaves a gap and doesn't move later arrivals
// forward.
std::vector<Push> Without(std::vector<Push> pushes, std::initializer_list<int> lost) {
    std::erase_if(pushes, [&](const Push& p) {
        return std::find(lost.begin(), lost.end(), p.Frame) != lost.end();
    });
    return pushes;
}

std::vector<Push> With(std::vector<Push> pushes, std::initializer_list<Push> extra) {
    pushes.insert(pushes.end(), extra);
    // The test consumes pushes front to back, so they must be in time order. The sort is stable:
    // an extra push at the same time as an existing one comes after it.
    std::stable_sort(pushes.begin(), pushes.end(),
                     [](const Push& a, const Push& b) { return a.Time < b.Time; });
    return pushes;
}

std::vector<Push> Reordered() {
    auto pushes = Steady(0, 10);
    pushes[1].Time = 0.025;  // frame 1 after frame 2
    pushes[4].Time = 0.085;  // frame 4 after frame 5
    std::stable_sort(pushes.begin(), pushes.end(),
                     [](const Push& a, const Push& b) { return a.Time < b.Time; });
    return pushes;
}

class JitterBufferPlayout : public ::testing::TestWithParam<JitterCase> {};

// With two pulls of delay, frame i is due at pull i + 2. In TwoLostConcealedThenRecovered frames 3
// and 4 are missing: pull 5 has neither frame 3 nor its successor and conceals, while pull 6
// rebuilds frame 4 from frame 5. In Late, frame 3 arrives at 0.15 but was due at 0.10 and has been
// recovered by then, so it only adds to the Late count.
TEST_P(JitterBufferPlayout, PlaysTheStreamAsExpected) {
    const JitterCase& c = GetParam();
    auto buffer = MakeBuffer();
    std::string played;
    std::size_t next = 0;
    std::array<float, VOICE_FRAME_SAMPLES> out{};
    const int pulls = static_cast<int>(std::string(c.Expected).size());
    for (int step = 0; step < pulls; ++step) {
        // Computed from the step and not summed up, so rounding errors don't build up; the 1e-9
        // below absorbs what remains when arrival and pull fall on the same instant.
        const double now = step * FRAME;
        // Arrivals at a pull's instant come before it.
        while (next < c.Pushes.size() && c.Pushes[next].Time <= now + 1e-9) {
            const Push& p = c.Pushes[next++];
            // The fifty packets are reused in a circle: frame 1003 of the Jump case takes packet
            // 3.
            const auto& packet =
                TonePackets()[static_cast<std::size_t>(p.Frame) % TonePackets().size()];
            // The cast wraps the number: BASE + 5 is 65535 and BASE + 6 becomes 0, so a ten-frame
            // stream crosses the wrap between frames 5 and 6.
            const auto sequence = static_cast<std::uint16_t>(BASE + p.Frame);
            buffer->Push(sequence, sequence * std::uint32_t{VOICE_FRAME_SAMPLES}, packet, p.Time);
            EXPECT_LE(buffer->HeldFrames(), JitterBuffer::CAPACITY);
        }
        played += Letter(buffer->Pull(now, out));
    }
    EXPECT_EQ(played, c.Expected);
    const JitterCounters& counts = buffer->Counters();
    // These four counters are compared in each case, so one that a case leaves out is checked at
    // its default.
    EXPECT_EQ(counts.Duplicates, c.Counts.Duplicates);
    EXPECT_EQ(counts.Late, c.Counts.Late);
    EXPECT_EQ(counts.Jumps, c.Counts.Jumps);
    EXPECT_EQ(counts.Recovered, c.Counts.Recovered);
}

// Ten frames: 40 ms of delay, ten frames played, then the end of the stream
// fades out over four frames and the buffer resets.
INSTANTIATE_TEST_SUITE_P(
    Cases, JitterBufferPlayout,
    ::testing::Values(JitterCase{"InOrder", Steady(0, 10), "SSDDDDDDDDDDCCCCS", {}},
                      JitterCase{"Reordered", Reordered(), "SSDDDDDDDDDDCCCCS", {}},
                      JitterCase{"Duplicate",
                                 With(Steady(0, 10), {{3, 0.07}, {3, 0.075}}),
                                 "SSDDDDDDDDDDCCCCS",
                                 {.Duplicates = 2}},
                      JitterCase{"Late",
                                 With(Without(Steady(0, 10), {3}), {{3, 0.15}}),
                                 "SSDDDRDDDDDDCCCCS",
                                 {.Late = 1, .Recovered = 1}},
                      JitterCase{"OneLostAndRecovered",
                                 Without(Steady(0, 10), {3}),
                                 "SSDDDRDDDDDDCCCCS",
                                 {.Recovered = 1}},
                      JitterCase{"TwoLostConcealedThenRecovered",
                                 Without(Steady(0, 10), {3, 4}),
                                 "SSDDDCRDDDDDCCCCS",
                                 {.Recovered = 1}},
                      // A burst of losses fades out and resets; the stream comes back after
                      // a new delay.
                      JitterCase{"BurstLostThenSilenceAndReset",
                                 With(Steady(0, 3), {{20, 0.40}, {21, 0.42}, {22, 0.44}}),
                                 "SSDDDCCCCSSSSSSSSSSSSSDDDCCCCS",
                                 {}},
                      // The sender's numbers leap ahead: the stream starts again there.
                      JitterCase{"Jump",
                                 With(Steady(0, 3),
                                      {{3 + 1000, 0.06}, {4 + 1000, 0.08}, {5 + 1000, 0.10}}),
                                 "SSDSSDDDCCCCS",
                                 {.Jumps = 1}}));

// Everything arrives at time 0.0 with no pull in between, so the buffer must discard frames by
// itself. Each number is pushed twice, and the second push must count as a duplicate even when the
// buffer is full, which gives 1000.
TEST(JitterBuffer, AFloodStaysWithinCapacity) {
    auto buffer = MakeBuffer();
    for (int i = 0; i < 1000; ++i) {
        const auto sequence = static_cast<std::uint16_t>(BASE + i);
        buffer->Push(sequence, sequence * 960u, TonePackets()[0], 0.0);
        buffer->Push(sequence, sequence * 960u, TonePackets()[0], 0.0);
        ASSERT_LE(buffer->HeldFrames(), JitterBuffer::CAPACITY);
    }
    EXPECT_EQ(buffer->Counters().Duplicates, 1000u);
    // It still plays what it kept, after skipping down to its delay.
    std::array<float, VOICE_FRAME_SAMPLES> out{};
    std::string played;
    for (int step = 0; step < 12; ++step) {
        played += Letter(buffer->Pull(step * FRAME, out));
    }
    // The flood doesn't shorten the start-up delay of two pulls. After that the test asks for at
    // least one decoded frame, not for particular ones.
    EXPECT_EQ(played.substr(0, 2), "SS");
    EXPECT_NE(played.find('D'), std::string::npos);
}

TEST(JitterBuffer, DelayFollowsTheMeasuredJitterWithinItsBounds) {
    struct Case {
        double Jitter;
        double AtLeast, AtMost;
    };
    // No jitter must give exactly 0.04 and half a second of it exactly 0.2, the two bounds; 0.03
    // must land between 0.06 and 0.12.
    for (const Case c : {Case{0.0, 0.04, 0.04}, Case{0.03, 0.06, 0.12}, Case{0.5, 0.2, 0.2}}) {
        auto buffer = MakeBuffer();
        // The fixed seed makes the engine yield the same numbers in each run.
        std::mt19937 random(7);
        std::uniform_real_distribution<double> delay(0.0, c.Jitter);
        for (int i = 0; i < 200; ++i) {
            const auto sequence = static_cast<std::uint16_t>(BASE + i);
            // Packets are pushed in number order while their arrival times may step backwards, as
            // a random delay can exceed the 20 ms spacing. Nothing is pulled, so the target delay
            // has to come from the pushes alone.
            buffer->Push(sequence, sequence * 960u, TonePackets()[0], i * FRAME + delay(random));
        }
        EXPECT_GE(buffer->TargetDelay(), c.AtLeast - 1e-9) << c.Jitter;
        EXPECT_LE(buffer->TargetDelay(), c.AtMost + 1e-9) << c.Jitter;
    }
}

}  // namespace
}  // namespace vellumbra::voice
