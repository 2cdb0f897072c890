/*
 * Runs the voice path between simulated devices: a synthetic microphone feeds a speaker's
 * recorder, frames cross the room, and listeners play them at the speaker's player. Time moves
 * only when a test runs the devices, so a test sets up rooms, players and microphone, runs for a
 * while, and then reads counters, speaking flags and the frequency of what was heard. A listener's
 * view of a speaker exists only some time after the spawn, so tests wait for it before they use
 * it. The last test also hands frames to the receiving service directly.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>
#include <vellumbra/engine/log.hpp>
#include <vellumbra/room/networked_object.hpp>
#include <vellumbra/room/room_service.hpp>
#include <vellumbra/voice/recorder.hpp>
#include <vellumbra/voice/tone_generator.hpp>
#include <vellumbra/voice/voice_connection.hpp>
#include <vellumbra/voice/voice_frame.hpp>
#include <vellumbra/voice/voice_service.hpp>
#include <vellumbra/voice/voice_view.hpp>

#include "support/voice_room.hpp"

namespace vellumbra::voice {
namespace {

using engine::Handle;
using testing::VoiceRoom;
using testing::ZeroCrossingFrequency;

// The microphones and the hand-made frames share this pitch. The 5% tolerance used with it accepts
// 418 to 462 Hz.
constexpr float TONE = 440.0f;

TEST_F(VoiceRoom, ListenersPlayAToneFromTheSpeakersPlayerAndTheirFlagsFollowIt) {
    engine::Device& a = Add("A");
    engine::Device& b = Add("B");
    engine::Device& c = Add("C");
    engine::Device& d = Add("D");
    Enter(a, "den");
    Enter(b, "den");
    Enter(c, "den");
    Enter(d, "attic");
    Handle<Recorder> recorder = Spawn(a);
    Spawn(b);
    Spawn(c);
    Spawn(d);
    Voice(a).SetMicrophone(SyntheticMicrophone::Tone(TONE, 0.5f));
    // The checks below dereference these views, so both listeners must have A's player first.
    ASSERT_TRUE(devices.RunUntil([&] { return ViewOf(b, a) && ViewOf(c, a); }));

    // Muted from the start: nothing goes out.
    EXPECT_FALSE(recorder->TransmitEnabled);
    // The microphone is already set here, so the recorder's flag alone keeps the sent count at
    // zero.
    devices.RunSeconds(0.5);
    EXPECT_EQ(Voice(a).Counters().FramesSent, 0u);

    recorder->TransmitEnabled = true;
    const double start = a.GetClock().RealTimeSinceStartup();
    ASSERT_TRUE(
        devices.RunUntil([&] { return ViewOf(b, a)->IsSpeaking() && ViewOf(c, a)->IsSpeaking(); }));
    // The start is read from A's clock and the end from B's, so the bound relies on both clocks
    // running together. The 1e-9 absorbs floating-point rounding.
    EXPECT_LE(b.GetClock().RealTimeSinceStartup() - start, 0.2 + 1e-9);
    EXPECT_TRUE(ViewOf(a, a)->IsSpeaking());
    devices.RunSeconds(1.0);
    for (engine::Device* listener : {&b, &c}) {
        EXPECT_NEAR(ZeroCrossingFrequency(Heard(ViewOf(*listener, a))), TONE, TONE * 0.05f);
        EXPECT_TRUE(ViewOf(*listener, a)->IsSpeaking());
        EXPECT_GT(Voice(*listener).Counters().FramesReceived,
                  25u);  // of about 55, less losses and reorderings the sequenced channel drops
    }
    // The speaker's own source is its signal as sent.
    EXPECT_NEAR(ZeroCrossingFrequency(Heard(ViewOf(a, a))), TONE, TONE * 0.05f);
    // Another room hears nothing.
    EXPECT_EQ(Voice(d).Counters().FramesReceived, 0u);
    EXPECT_EQ(Voice(d).StreamCount(), 0u);

    recorder->TransmitEnabled = false;
    const double muted = a.GetClock().RealTimeSinceStartup();
    // Read before any further frame runs, so the equality below proves that not a single frame
    // left after the mute.
    const auto sent = Voice(a).Counters().FramesSent;
    ASSERT_TRUE(devices.RunUntil([&] { return !ViewOf(b, a)->IsSpeaking(); }));
    const double fall = b.GetClock().RealTimeSinceStartup() - muted;
    // The flag has to outlast the mute by the hold time. The extra 0.3 s in the upper bound leaves
    // room for frames still under way.
    EXPECT_GE(fall, VoiceService::SPEAKING_HOLD);
    EXPECT_LE(fall, VoiceService::SPEAKING_HOLD + 0.3);
    EXPECT_FALSE(ViewOf(a, a)->IsSpeaking());
    devices.RunSeconds(0.5);
    EXPECT_EQ(Voice(a).Counters().FramesSent, sent);
    EXPECT_FALSE(ViewOf(c, a)->IsSpeaking());
}

TEST_F(VoiceRoom, ALateJoinerHearsOnlyWhatIsSaidAfterItJoins) {
    engine::Device& a = Add("A");
    engine::Device& b = Add("B");
    engine::Device& late = Add("Late");
    Enter(a, "den");
    Enter(b, "den");
    Spawn(a)->TransmitEnabled = true;
    Spawn(b);
    Voice(a).SetMicrophone(SyntheticMicrophone::Tone(TONE, 0.5f));
    devices.RunSeconds(1.0);
    ASSERT_TRUE(ViewOf(b, a)->IsSpeaking());

    Enter(late, "den");
    // Nothing is replayed: the second A spoke before the join never
    // arrives, and its voice plays here as soon as its player exists.
    ASSERT_TRUE(devices.RunUntil([&] { return ViewOf(late, a) && ViewOf(late, a)->IsSpeaking(); }));
    // At 50 frames a second, the second spoken before the join is about 50 frames, so a replay
    // would break this bound.
    EXPECT_LT(Voice(late).Counters().FramesReceived, 30u);
    devices.RunSeconds(0.5);
    EXPECT_NEAR(ZeroCrossingFrequency(Heard(ViewOf(late, a))), TONE, TONE * 0.05f);
}

TEST_F(VoiceRoom, WithoutTheMicrophonePermissionNothingIsSentAndItIsSaidOnce) {
    engine::Device& a = Add("A");
    engine::Device& b = Add("B");
    Enter(a, "den");
    Enter(b, "den");
    // The capture begins before the microphone is set, so a message logged as soon as capture is
    // refused is counted too.
    engine::LogCapture log(a.GetLog());
    bool allowed = false;
    // The callback reads the local variable by reference. Setting it to true later grants the
    // permission without installing a new callback, and the voice must then start by itself.
    Voice(a).SetCaptureAllowed([&] { return allowed; });
    Voice(a).SetMicrophone(SyntheticMicrophone::Tone(TONE, 0.5f));
    Spawn(a)->TransmitEnabled = true;
    Spawn(b);
    devices.RunSeconds(1.0);
    EXPECT_EQ(Voice(a).Counters().FramesSent, 0u);
    EXPECT_FALSE(ViewOf(a, a)->IsSpeaking());
    const std::vector<std::string> lines = log.Texts();
    const auto said =
        std::count(lines.begin(), lines.end(),
                   "Voice: the microphone permission is not granted; nothing is captured");
    EXPECT_EQ(said, 1);
    allowed = true;
    ASSERT_TRUE(devices.RunUntil([&] { return ViewOf(b, a) && ViewOf(b, a)->IsSpeaking(); }));
}

TEST_F(VoiceRoom, FramesBeforeTheSpeakersPlayerExistsAreDroppedThenItIsHeard) {
    engine::Device& a = Add("A");
    engine::Device& b = Add("B");
    Enter(a, "den");
    Enter(b, "den");
    // A speaks through a recorder of no player: B has no avatar to play it.
    auto loose = a.GetWorld().CreateObject("Loose Recorder")->AddComponent<Recorder>();
    loose->TransmitEnabled = true;
    Connection(a)->SetPrimaryRecorder(*loose);
    Voice(a).SetMicrophone(SyntheticMicrophone::Tone(TONE, 0.5f));
    devices.RunSeconds(0.5);
    // Half a second is about 25 frames, so more than 10 still holds when the channel loses some.
    // These frames must not open a stream either.
    EXPECT_GT(Voice(b).Counters().FramesWithoutPlayer, 10u);
    EXPECT_EQ(Voice(b).StreamCount(), 0u);

    Spawn(a)->TransmitEnabled = true;
    ASSERT_TRUE(devices.RunUntil([&] { return ViewOf(b, a) && ViewOf(b, a)->IsSpeaking(); }));
    const auto withoutPlayer = Voice(b).Counters().FramesWithoutPlayer;
    devices.RunSeconds(0.5);
    // Once the player exists the counter stands still: each later frame that arrives finds its
    // player.
    EXPECT_EQ(Voice(b).Counters().FramesWithoutPlayer, withoutPlayer);
    EXPECT_NEAR(ZeroCrossingFrequency(Heard(ViewOf(b, a))), TONE, TONE * 0.05f);

    // A leaves: its stream goes with it.
    Room(a).Client().LeaveRoom(false);
    ASSERT_TRUE(devices.RunUntil([&] { return Voice(b).StreamCount() == 0; }));
}

}  // namespace
}  // namespace vellumbra::voice

namespace vellumbra::voice {
namespace {

// The encoder and the tone are static, so successive calls continue one signal whatever sequence
// number they are given. The third header field advances by 960 per frame, for example 1920 for
// sequence 2.
std::vector<std::uint8_t> ToneFrame(std::uint16_t sequence) {
    static auto encoder = VoiceEncoder::Create().Value();
    static ToneGenerator tone(TONE, 0.5f, VOICE_SAMPLE_RATE);
    std::vector<float> samples(VOICE_FRAME_SAMPLES);
    tone.Fill(samples);
    return WriteVoiceFrame({VOICE_FRAME_VERSION, sequence, sequence * 960u},
                           encoder->Encode(samples).Value());
}

// Matches the start of the text only, so a prefix that ends in a peer number counts that peer's
// warnings whatever reason follows. The comparison adds 1 or 0 per line.
std::size_t WarningsFrom(const engine::LogCapture& log, const std::string& prefix) {
    std::size_t count = 0;
    for (const auto& line : log.Lines()) {
        count += line.Level == engine::LogLevel::Warning && line.Text.starts_with(prefix);
    }
    return count;
}

TEST_F(VoiceRoom, BadFramesAreDroppedWithOneWarningPerSenderEveryTenSeconds) {
    engine::Device& a = Add("A");
    engine::Device& b = Add("B");
    Enter(a, "den");
    Enter(b, "den");
    Spawn(a);
    Spawn(b);
    ASSERT_TRUE(devices.RunUntil([&] { return ViewOf(b, a) != nullptr; }));
    // The warnings are logged by the receiver, so the capture is on B and not on A.
    engine::LogCapture log(b.GetLog());
    const std::string fromA =
        "Voice: dropped a frame from peer " + std::to_string(Room(a).Client().LocalPeer());

    struct Case {
        const char* Name;
        std::vector<std::uint8_t> Frame;
    };
    // Only the first byte, the version, is changed. The rest stays a valid frame, so nothing but
    // the version can get it refused.
    std::vector<std::uint8_t> badVersion = ToneFrame(1);
    badVersion[0] = 9;
    // The header is well formed and matches sequence 2, so this frame passes the header parser and
    // fails only when its payload is decoded.
    std::vector<std::uint8_t> undecodable =
        WriteVoiceFrame({1, 2, 1920}, std::vector<std::uint8_t>(40, 0xff));
    const Case cases[] = {
        {"truncated", {1, 0}},
        {"bad version", badVersion},
        {"no audio", {1, 0, 3, 0, 0, 0, 0}},
        {"undecodable", undecodable},
    };
    // Frames sent straight through the room client, as a faulty peer would.
    const auto dropped = Voice(b).Counters().FramesDropped;
    // Sends 20 rounds of 4 bad frames, 80 in all, and runs one frame of the devices after each
    // round so that they are spread over time.
    for (int round = 0; round < 20; ++round) {
        for (const Case& c : cases) {
            Room(a).Client().SendVoice(c.Frame);
        }
        devices.Run(1);
    }
    devices.RunSeconds(0.3);
    // The lossy, sequenced channel lets only some through.
    EXPECT_GT(Voice(b).Counters().FramesDropped - dropped, 5u);
    EXPECT_EQ(WarningsFrom(log, fromA), 1u);
    EXPECT_LE(Voice(b).StreamCount(), 1u);

    // Ten seconds on, the next bad frame warns again, with the count since.
    devices.RunSeconds(VoiceService::WARNING_INTERVAL);
    // Two are sent because the channel may lose one. The drops that followed the first warning
    // were only counted, and they supply the number this second warning reports.
    Room(a).Client().SendVoice({1, 0});
    Room(a).Client().SendVoice({1, 0});
    ASSERT_TRUE(devices.RunUntil([&] { return WarningsFrom(log, fromA) == 2u; }));
    EXPECT_NE(log.Lines().back().Text.find("more dropped since the last warning"),
              std::string::npos);

    // Repeats and jumps: each repeat is dropped; a jump restarts the stream.
    Voice(b).Receive(ToneFrame(100), Room(a).Client().LocalPeer());
    // Receive is called directly from here on, past the lossy channel, so the counts can be exact.
    const auto before = Voice(b).Counters().FramesDropped;
    Voice(b).Receive(ToneFrame(100), Room(a).Client().LocalPeer());
    EXPECT_EQ(Voice(b).Counters().FramesDropped, before + 1);
    // 30000 is 29900 ahead of 100, less than half of the 16-bit range, so it reads as a jump
    // forward and not as an old frame, even if numbers are compared with wraparound.
    Voice(b).Receive(ToneFrame(30000), Room(a).Client().LocalPeer());
    EXPECT_EQ(Voice(b).Stream(Room(a).Client().LocalPeer())->Counters().Jumps, 1u);

    // A sender that is not an active peer of the room costs nothing.
    for (std::int32_t stranger = 500; stranger < 2500; ++stranger) {
        Voice(b).Receive(ToneFrame(1), stranger);
    }
    // 2000 unknown senders have passed by now, and none of them may have left a stream behind. The
    // one allowed is A's.
    EXPECT_LE(Voice(b).StreamCount(), 1u);
    EXPECT_EQ(
        WarningsFrom(log, "Voice: dropped a frame from peer 500: not an active peer of the room"),
        1u);
}

}  // namespace
}  // namespace vellumbra::voice
