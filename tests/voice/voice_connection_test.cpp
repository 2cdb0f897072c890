/*
 * Tests the voice connection's two jobs: holding the primary recorder and reporting a state
 * derived from the device's room client. The recorder tests remove a recorder in several ways and
 * require the connection to let go of it immediately. The room tests run two devices over an
 * in-process network, step frames until a condition holds and collect the states that A's
 * connection passes through. Each device has its own world, room service and voice connection, and
 * several checks make sure that one doesn't affect the other.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <vector>
#include <vellumbra/room/room_service.hpp>
#include <vellumbra/voice/recorder.hpp>
#include <vellumbra/voice/voice_connection.hpp>

#include "support/room_devices.hpp"
#include "support/test_device.hpp"

namespace vellumbra::voice {

// Internal linkage: another test file may print the state its own way.
static std::ostream& operator<<(std::ostream& out, ConnectionState state) {
    switch (state) {
        case ConnectionState::None:
            return out << "None";
        case ConnectionState::Connecting:
            return out << "Connecting";
        case ConnectionState::Joined:
            return out << "Joined";
        case ConnectionState::Disconnected:
            return out << "Disconnected";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can point out a state that was added without a name.
    return out << "?";
}

namespace {

using engine::Handle;
using engine::SceneObject;
using ::testing::ElementsAre;
using testing::RoomDevices;

Handle<VoiceConnection> MakeConnection(engine::Device& device) {
    return device.GetWorld().CreateObject("VoiceNetwork")->AddComponent<VoiceConnection>();
}

Handle<Recorder> MakeRecorder(engine::Device& device) {
    return device.GetWorld().CreateObject("Recorder")->AddComponent<Recorder>();
}

// One way for a recorder to go away. The name becomes part of the test's name, so it has to be
// unique and made of letters, digits or underscores.
struct RemovalCase {
    const char* Name;
    std::function<void(Recorder&)> Remove;
};

std::ostream& operator<<(std::ostream& out, const RemovalCase& c) {
    return out << c.Name;
}

class PrimaryRecorderRemoval : public ::testing::TestWithParam<RemovalCase> {};

TEST_P(PrimaryRecorderRemoval, ClearsThePrimaryRecorderAtOnce) {
    testing::TestDevice device;
    Handle<VoiceConnection> connection = MakeConnection(*device);
    Handle<Recorder> recorder = MakeRecorder(*device);
    connection->SetPrimaryRecorder(*recorder);
    // Checked first, because otherwise the test would pass with a connection that never held the
    // recorder.
    ASSERT_TRUE(connection->PrimaryRecorder().Is(recorder.Get()));

    // No frame runs between the removal and the next check, so the connection can't rely on
    // cleanup at the end of the frame.
    GetParam().Remove(*recorder);
    EXPECT_FALSE(connection->PrimaryRecorder()) << "gone before the end of the frame";
    // The frame lets the removal finish before the next recorder is made.
    device->StepFrame();
    // A recorder made later may take over the slot of the old one; it is not
    // the primary recorder until it is set.
    Handle<Recorder> next = MakeRecorder(*device);
    EXPECT_FALSE(connection->PrimaryRecorder());
    connection->SetPrimaryRecorder(*next);
    EXPECT_TRUE(connection->PrimaryRecorder().Is(next.Get()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrimaryRecorderRemoval,
    ::testing::Values(RemovalCase{"ComponentRemoved", [](Recorder& r) { r.Remove(); }},
                      RemovalCase{"ObjectDestroyed", [](Recorder& r) { r.Object().Destroy(); }},
                      RemovalCase{"ParentDestroyed",
                                  [](Recorder& r) {
                                      // The recorder rides on the player, which
                                      // goes when its owner leaves.
                                      Handle<SceneObject> player =
                                          r.GetWorld().CreateObject("Player");
                                      // The recorder is attached to the player first and only the
                                      // player is destroyed, so the removal has to reach the
                                      // recorder through its parent.
                                      r.Object().SetParent(player.Get());
                                      player->Destroy();
                                  }}),
    [](const ::testing::TestParamInfo<RemovalCase>& info) { return info.param.Name; });

TEST(VoiceConnection, TheLastRecorderSetIsPrimaryAndClearingEmptiesIt) {
    testing::TestDevice device;
    Handle<VoiceConnection> connection = MakeConnection(*device);
    EXPECT_FALSE(connection->PrimaryRecorder()) << "none before one is set";
    Handle<Recorder> first = MakeRecorder(*device);
    Handle<Recorder> second = MakeRecorder(*device);
    connection->SetPrimaryRecorder(*first);
    connection->SetPrimaryRecorder(*second);
    EXPECT_TRUE(connection->PrimaryRecorder().Is(second.Get()));
    // The first recorder was primary once but has been replaced; its removal must not clear the
    // slot that now belongs to the second.
    first->Remove();
    EXPECT_TRUE(connection->PrimaryRecorder().Is(second.Get()))
        << "removing another recorder leaves the primary one";

    // A component that kept a reference through the frame in which the
    // recorder was removed.
    Recorder& removed = *second;
    // No frame is stepped after this, so the reference can still be passed on below. The removal
    // itself empties the slot, and setting the same recorder again must not fill it.
    removed.Remove();
    connection->SetPrimaryRecorder(removed);
    EXPECT_FALSE(connection->PrimaryRecorder()) << "a removed recorder cannot become primary";

    Handle<Recorder> third = MakeRecorder(*device);
    connection->SetPrimaryRecorder(*third);
    // The third recorder is still alive here, so it is the explicit call that empties the slot,
    // not a removal.
    connection->ClearPrimaryRecorder();
    EXPECT_FALSE(connection->PrimaryRecorder());
}

// Transmitting needs the switch, the enabled component and the active object together. Three of
// the cases turn off one of them each, so a condition that was ignored would show.
TEST(Recorder, TransmitsOnlyWhileSwitchedOnAndActive) {
    struct Case {
        bool TransmitEnabled;
        bool ComponentEnabled;
        bool ObjectActive;
        bool Transmitting;
    };
    const Case cases[] = {
        {true, true, true, true},   {false, true, true, false},   {true, false, true, false},
        {true, true, false, false}, {false, false, false, false},
    };
    testing::TestDevice device;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "switch " << c.TransmitEnabled << ", enabled "
                                          << c.ComponentEnabled << ", active " << c.ObjectActive);
        // Each case makes its own recorder, so the checks on the starting values see a new one and
        // not what the previous case set.
        Handle<Recorder> recorder = MakeRecorder(*device);
        EXPECT_FALSE(recorder->TransmitEnabled) << "a new recorder starts muted";
        EXPECT_EQ(recorder->SourceName, "") << "the default microphone";
        recorder->TransmitEnabled = c.TransmitEnabled;
        recorder->SetEnabled(c.ComponentEnabled);
        recorder->Object().SetActive(c.ObjectActive);
        // Read without stepping a frame: the answer must follow the three settings as they are
        // now.
        EXPECT_EQ(recorder->IsTransmitting(), c.Transmitting);
    }
}

TEST(VoiceConnection, WithoutRoomSettingsIsNoneAndMakesNoRoomService) {
    testing::TestDevice device;
    Handle<VoiceConnection> connection = MakeConnection(*device);
    EXPECT_EQ(connection->State(), ConnectionState::None);
    // Service creates a service on request, as the next step shows, so State has to look without
    // asking for one. Otherwise merely reading it would change the device.
    EXPECT_FALSE(device->HasService<net::RoomService>())
        << "reading the state must not make a room service";

    device->Service<net::RoomService>();
    // None means there is nothing to connect with. With settings but no link the state is
    // Disconnected, as the room tests below expect.
    EXPECT_EQ(connection->State(), ConnectionState::None) << "a service with no settings";
    EXPECT_FALSE(connection->IsJoined());
}

// Two devices over the in-process network, each with its own voice
// connection.
class VoiceConnectionRoomTest : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared: the network must exist before the
    // devices are added to it, and the devices before their connections.
    RoomDevices net;
    engine::Device& a = net.Add("A");
    engine::Device& b = net.Add("B");
    Handle<VoiceConnection> voiceA = MakeConnection(a);
    Handle<VoiceConnection> voiceB = MakeConnection(b);
    // Consecutive states differ, as RunUntil appends one only when it changes. The list grows
    // across the RunUntil calls of a test.
    std::vector<ConnectionState> seenA;

    static net::RoomClient& Client(engine::Device& device) {
        return RoomDevices::Service(device).Client();
    }
    // Frames until `condition` holds, noting each state A's connection passes.
    bool RunUntil(const std::function<bool()>& condition) {
        return net.RunUntil([&] {
            // The state is noted before the condition is asked, so the one in which the condition
            // first holds is in the list too. A change that came and went between two looks would
            // not be.
            if (seenA.empty() || seenA.back() != voiceA->State()) {
                seenA.push_back(voiceA->State());
            }
            return condition();
        });
    }
};

// The voice state follows the room, not the server link: while A's client is Connected but in no
// room, its voice is Disconnected. Connecting therefore shows up twice on the way in, once for the
// link and once for joining the room.
TEST_F(VoiceConnectionRoomTest, FollowsJoiningAndLeavingTheRoom) {
    // B holds the room open while A leaves and comes back.
    ASSERT_TRUE(RoomDevices::Service(b).Connect());
    // A is still idle while B sets up the room, and these calls already note its first
    // Disconnected.
    ASSERT_TRUE(RunUntil([&] { return Client(b).State() == net::ClientState::Connected; }));
    ASSERT_TRUE(Client(b).CreateRoom("Lab", net::RoomOptions{}));
    ASSERT_TRUE(RunUntil([&] { return Client(b).IsInRoom(); }));
    EXPECT_EQ(voiceA->State(), ConnectionState::Disconnected) << "settings, but no link yet";

    ASSERT_TRUE(RoomDevices::Service(a).Connect());
    ASSERT_TRUE(RunUntil([&] { return Client(a).State() == net::ClientState::Connected; }));
    ASSERT_TRUE(Client(a).JoinRoom("Lab"));
    ASSERT_TRUE(RunUntil([&] { return Client(a).IsInRoom(); }));
    EXPECT_TRUE(voiceA->IsJoined());
    // After leaving, the client returns to Connected, so A can join again without a new link. This
    // gives the second Connecting and Joined in the list.
    ASSERT_TRUE(Client(a).LeaveRoom(false));
    ASSERT_TRUE(RunUntil([&] { return Client(a).State() == net::ClientState::Connected; }));
    ASSERT_TRUE(Client(a).JoinRoom("Lab"));
    ASSERT_TRUE(RunUntil([&] { return Client(a).IsInRoom(); }));
    RoomDevices::Service(a).Disconnect();
    // This wait also records the closing Disconnected; without it the list would end at Joined.
    ASSERT_TRUE(RunUntil([&] { return Client(a).State() == net::ClientState::Disconnected; }));

    EXPECT_THAT(seenA, ElementsAre(ConnectionState::Disconnected, ConnectionState::Connecting,
                                   ConnectionState::Disconnected, ConnectionState::Connecting,
                                   ConnectionState::Joined, ConnectionState::Disconnected,
                                   ConnectionState::Connecting, ConnectionState::Joined,
                                   ConnectionState::Disconnected));
    EXPECT_EQ(voiceB->State(), ConnectionState::Joined) << "A's comings and goings are A's own";
}

TEST_F(VoiceConnectionRoomTest, DevicesAreIndependent) {
    ASSERT_TRUE(RoomDevices::Service(a).Connect());
    ASSERT_TRUE(RoomDevices::Service(b).Connect());
    // Both clients have to be connected before A creates the room, so that B's Disconnected below
    // comes from being in no room and not from a missing link.
    ASSERT_TRUE(RunUntil([&] {
        return Client(a).State() == net::ClientState::Connected &&
               Client(b).State() == net::ClientState::Connected;
    }));
    ASSERT_TRUE(Client(a).CreateRoom("Lab", net::RoomOptions{}));
    ASSERT_TRUE(RunUntil([&] { return Client(a).IsInRoom(); }));
    EXPECT_EQ(voiceA->State(), ConnectionState::Joined);
    EXPECT_EQ(voiceB->State(), ConnectionState::Disconnected) << "B stays in the lobby";

    Handle<Recorder> recorderA = MakeRecorder(a);
    Handle<Recorder> recorderB = MakeRecorder(b);
    voiceA->SetPrimaryRecorder(*recorderA);
    // Checked before B gets a recorder of its own: a primary recorder shared between devices would
    // already show here.
    EXPECT_FALSE(voiceB->PrimaryRecorder()) << "A's recorder is A's only";
    voiceB->SetPrimaryRecorder(*recorderB);
    // Removing A's recorder must empty A's slot and leave B's alone, though both connections are
    // of the same type and live in the same process.
    recorderA->Remove();
    EXPECT_FALSE(voiceA->PrimaryRecorder());
    EXPECT_TRUE(voiceB->PrimaryRecorder().Is(recorderB.Get()));
}

}  // namespace
}  // namespace vellumbra::voice
