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

#include "support/room_devices.hpp"

namespace vellumbra::voice {
namespace {

using engine::Handle;

// Loads the room scene on joining, as the lobby does.
class Joiner : public engine::Component, public net::RoomListener {
protected:
    void OnCreate() override { GetDevice().Service<net::RoomService>().AddCallbacks(*this, *this); }
    void OnJoined() override { GetDevice().Service<net::RoomService>().LoadScene(1); }
};

float ZeroCrossingFrequency(const std::vector<float>& samples) {
    int crossings = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        crossings += samples[i - 1] < 0.0f && samples[i] >= 0.0f;
    }
    return crossings * float(VOICE_SAMPLE_RATE) / float(samples.size());
}

constexpr float TONE = 440.0f;

// Devices in rooms over the in-process network with 10 % loss and 30 ms of
// jitter, each with a voice connection in its room scene and players that
// carry a voice view.
class VoiceRoom : public ::testing::Test {
protected:
    testing::RoomDevices devices;
    std::set<std::string> rooms;

    engine::Device& Add(const std::string& name) {
        net::ClientSettings settings;
        settings.GameVersion = "1.0";
        engine::Device& device =
            devices.Add(name, {}, settings,
                        net::LinkConditions{.LatencyMs = 10, .JitterMs = 30, .LossRate = 0.1});
        device.Scenes().Register(0, "lobby", [](engine::World& world) {
            world.CreateObject("Lobby")->AddComponent<Joiner>();
        });
        device.Scenes().Register(1, "room", [](engine::World& world) {
            world.CreateObject("Voice Connection")->AddComponent<VoiceConnection>();
        });
        device.Templates().Register("AvatarPlayer",
                                    [](engine::World& world, engine::SceneObject* parent) {
                                        auto root = world.CreateObject("AvatarPlayer", parent);
                                        root->AddComponent<net::NetworkedObject>();
                                        root->AddComponent<Recorder>();
                                        root->AddComponent<VoiceView>();
                                        return root;
                                    });
        device.Scenes().Load(0);
        device.Service<VoiceService>().SetMicrophone(SyntheticMicrophone::Silence());
        return device;
    }

    static net::RoomService& Room(engine::Device& device) {
        return device.Service<net::RoomService>();
    }
    static VoiceService& Voice(engine::Device& device) { return device.Service<VoiceService>(); }
    static Handle<VoiceConnection> Connection(engine::Device& device) {
        engine::SceneObject* object = device.GetWorld().FindObject("Voice Connection");
        return object != nullptr ? object->GetComponent<VoiceConnection>()
                                 : Handle<VoiceConnection>();
    }

    void Enter(engine::Device& device, const std::string& room) {
        ASSERT_TRUE(Room(device).Connect());
        ASSERT_TRUE(devices.RunUntil(
            [&] { return Room(device).Client().State() == net::ClientState::Connected; }));
        const bool create = rooms.insert(room).second;
        ASSERT_TRUE(create ? Room(device).Client().CreateRoom(room, net::RoomOptions{})
                           : Room(device).Client().JoinRoom(room));
        ASSERT_TRUE(
            devices.RunUntil([&] { return Connection(device) && Connection(device)->IsJoined(); }));
    }

    // The device's own player, its recorder the primary one.
    Handle<Recorder> Spawn(engine::Device& device) {
        auto player = Room(device).Instantiate("AvatarPlayer", {0, 0, 0}, engine::math::Identity());
        Handle<Recorder> recorder = player->GetComponent<Recorder>();
        Connection(device)->SetPrimaryRecorder(*recorder);
        return recorder;
    }

    // `listener`'s view of `speaker`'s player; empty until it exists there.
    static Handle<VoiceView> ViewOf(engine::Device& listener, engine::Device& speaker) {
        const std::int32_t peer = Room(speaker).Client().LocalPeer();
        for (const auto& view : listener.GetWorld().FindComponents<VoiceView>()) {
            if (view->Peer() == peer) {
                return view;
            }
        }
        return {};
    }

    static std::vector<float> Heard(const Handle<VoiceView>& view) {
        std::vector<float> window(4096);
        view->Source()->GetOutputSamples(window);
        return window;
    }
};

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
