#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>
#include <vellumbra/room/networked_object.hpp>
#include <vellumbra/room/room_service.hpp>
#include <vellumbra/voice/recorder.hpp>
#include <vellumbra/voice/voice_connection.hpp>
#include <vellumbra/voice/voice_service.hpp>
#include <vellumbra/voice/voice_view.hpp>

#include "support/voice_room.hpp"

namespace vellumbra::voice {
namespace {

using engine::Handle;
using testing::VoiceRoom;
using testing::ZeroCrossingFrequency;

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
    ASSERT_TRUE(devices.RunUntil([&] { return ViewOf(b, a) && ViewOf(c, a); }));

    // Muted from the start: nothing goes out.
    EXPECT_FALSE(recorder->TransmitEnabled);
    devices.RunSeconds(0.5);
    EXPECT_EQ(Voice(a).Counters().FramesSent, 0u);

    recorder->TransmitEnabled = true;
    const double start = a.GetClock().RealTimeSinceStartup();
    ASSERT_TRUE(
        devices.RunUntil([&] { return ViewOf(b, a)->IsSpeaking() && ViewOf(c, a)->IsSpeaking(); }));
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
    const auto sent = Voice(a).Counters().FramesSent;
    ASSERT_TRUE(devices.RunUntil([&] { return !ViewOf(b, a)->IsSpeaking(); }));
    const double fall = b.GetClock().RealTimeSinceStartup() - muted;
    EXPECT_GE(fall, VoiceService::SPEAKING_HOLD);
    EXPECT_LE(fall, VoiceService::SPEAKING_HOLD + 0.3);
    EXPECT_FALSE(ViewOf(a, a)->IsSpeaking());
    devices.RunSeconds(0.5);
    EXPECT_EQ(Voice(a).Counters().FramesSent, sent);
    EXPECT_FALSE(ViewOf(c, a)->IsSpeaking());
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
    EXPECT_GT(Voice(b).Counters().FramesWithoutPlayer, 10u);
    EXPECT_EQ(Voice(b).StreamCount(), 0u);

    Spawn(a)->TransmitEnabled = true;
    ASSERT_TRUE(devices.RunUntil([&] { return ViewOf(b, a) && ViewOf(b, a)->IsSpeaking(); }));
    const auto withoutPlayer = Voice(b).Counters().FramesWithoutPlayer;
    devices.RunSeconds(0.5);
    EXPECT_EQ(Voice(b).Counters().FramesWithoutPlayer, withoutPlayer);
    EXPECT_NEAR(ZeroCrossingFrequency(Heard(ViewOf(b, a))), TONE, TONE * 0.05f);

    // A leaves: its stream goes with it.
    Room(a).Client().LeaveRoom(false);
    ASSERT_TRUE(devices.RunUntil([&] { return Voice(b).StreamCount() == 0; }));
}

}  // namespace
}  // namespace vellumbra::voice
