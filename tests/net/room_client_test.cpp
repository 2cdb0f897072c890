/*
 * Drives a RoomClient through a link whose incoming events the test queues itself, and checks what
 * the client reports and remembers. Arrive only queues a server message; Deliver then moves the
 * clock by 10 ms and lets the client take the whole queue in order. The client owns the link, so
 * the fixture reaches the queue through a Script that both share.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "room_pump.hpp"

namespace vellumbra::net::testing {
namespace {

using ::testing::ElementsAre;

// A link the test feeds by hand, so each case states exactly what the
// server said and in which order.
class ScriptedLink : public ClientLink {
public:
    struct Script {
        std::vector<LinkEvent> Incoming;
        std::vector<std::vector<std::uint8_t>> Sent;
    };
    // Keeps a reference, so the Script must outlive the link and the client that owns it.
    explicit ScriptedLink(Script& script) : _script(script) {}
    void Connect(std::int64_t) override {
        _script.Incoming.push_back(
            LinkEvent{LinkEvent::Kind::Connected, Channel::Reliable, {}, {}});
    }
    void Disconnect(std::int64_t) override {}
    void Send(Channel, std::vector<std::uint8_t> bytes) override {
        _script.Sent.push_back(std::move(bytes));
    }
    void Flush(std::int64_t) override {}
    // Hands over the whole queue and leaves it empty, so an event is delivered once, and one
    // queued while the batch is handled waits for the next poll.
    std::vector<LinkEvent> Poll(std::int64_t) override {
        std::vector<LinkEvent> out;
        out.swap(_script.Incoming);
        return out;
    }

private:
    Script& _script;
};

class RoomClientTest : public ::testing::Test {
protected:
    RoomClientTest() : _device("d", ClientSettings{}, std::make_unique<ScriptedLink>(_script)) {}

    void Arrive(const ServerMessage& message, Channel lane = Channel::Reliable) {
        _script.Incoming.push_back(LinkEvent{LinkEvent::Kind::Received, lane, Encode(message), {}});
    }
    void Deliver() { _device.Client.Deliver(_now += 10); }

    // Runs the handshake at fixed times, on which the clock test relies: delivery at 10 ms for the
    // link, 20 for the welcome and 30 for the room. The last TakeLog discards the lines logged so
    // far.
    void JoinAsPeer2() {
        ASSERT_TRUE(_device.Client.Connect(_now).IsOk());
        Deliver();
        Arrive(Welcome{0});
        Deliver();
        ASSERT_TRUE(_device.Client.JoinRoom("R").IsOk());
        Arrive(RoomJoined{"R", 2, 1, {{1, "a"}, {2, "d"}}, {}, {}, RoomOptions{}, 0});
        Deliver();
        _device.TakeLog();
    }

    // Declared before _device, so it is built before the link refers to it and destroyed after.
    ScriptedLink::Script _script;
    Device _device;
    std::int64_t _now = 0;
};

// All four messages arrive in one batch. Those ahead of the creation are dropped, not kept for
// later, so neither the value 1 nor the call follows the spawn.
TEST_F(RoomClientTest, StreamsAndCallsForObjectsNotCreatedYetAreDropped) {
    JoinAsPeer2();
    Arrive(StreamArrived{1, 10001, {Value(1)}}, Channel::Stream);
    Arrive(CallArrived{1, 10001, "Early", {}});
    Arrive(ObjectCreated{10001,
                         1,
                         "AvatarPlayer",
                         glm::vec3(0),
                         glm::quat(1, 0, 0, 0),
                         0,
                         OwnershipRule::Fixed,
                         {}});
    Arrive(StreamArrived{1, 10001, {Value(2)}}, Channel::Stream);
    Deliver();
    EXPECT_THAT(_device.TakeLog(),
                ElementsAre("spawn AvatarPlayer 10001 owner 1", "read 10001 from 1 {2}"));
}

TEST_F(RoomClientTest, MalformedServerMessageIsDroppedAndTheRestDelivered) {
    std::vector<std::string> lines;
    // A second client on the same script, with a log sink the test can read. The fixture's own
    // client does not poll here, so it takes no events from the shared queue.
    RoomClient client(ClientSettings{}, std::make_unique<ScriptedLink>(_script),
                      [&](LogLevel, std::string_view line) { lines.emplace_back(line); });
    client.AddListener(&_device);
    ASSERT_TRUE(client.Connect(0).IsOk());
    client.Deliver(1);
    _script.Incoming.push_back(LinkEvent{LinkEvent::Kind::Received,
                                         Channel::Reliable,
                                         {0x92, static_cast<std::uint8_t>(PROTOCOL_VERSION), 0x7F},
                                         {}});
    Arrive(Welcome{0});
    client.Deliver(2);
    EXPECT_THAT(_device.TakeLog(), ElementsAre("connected"));
    EXPECT_THAT(lines, ElementsAre("dropped a malformed message from the server: unknown "
                                   "message kind 127"));
}

// A scene that loads during the hold reads the server clock already; a clock
// sample kept for later would count the hold as travel time.
TEST_F(RoomClientTest, ClockSampleDuringAHeldSceneLoadIsTakenAsItArrives) {
    JoinAsPeer2();  // the ping went out with the welcome, at 20 ms
    _device.Client.HoldDelivery();
    // The pong returns the ping's time, 20, with the server's clock, 5000. Half of the 20 ms round
    // trip is added, which gives 5010 at 40 ms.
    Arrive(Pong{20, 5000});
    Deliver();  // at 40 ms: a round trip of 20 ms
    EXPECT_EQ(_device.Client.ServerTime(_now), 5010);
    _now += 1000;
    _device.Client.ReleaseDelivery();
    Deliver();
    // The clock now stands at 1050, which is 1010 after the sample. Taken only at the release, the
    // sample would mean a round trip of 1030 ms and a server time of 5515 instead of 6020.
    EXPECT_EQ(_device.Client.ServerTime(_now), 5010 + 1010);
}

TEST_F(RoomClientTest, OwnerOfASceneObjectArrivesBeforeTheSceneAddsIt) {
    JoinAsPeer2();
    // The client does not have object 5 yet and must remember its owner until the scene adds it.
    Arrive(OwnerChanged{5, 1, 0});
    Deliver();
    _device.AddScene(5);
    EXPECT_EQ(_device.Client.Object(5)->Owner, 1);
    EXPECT_EQ(_device.Client.Controller(5), 1);
    EXPECT_FALSE(_device.Client.IsControlledLocally(5));
    Arrive(PeerLeft{1, false});
    Arrive(MasterChanged{2});
    Deliver();
    EXPECT_TRUE(_device.Client.IsControlledLocally(5)) << "the owner left: the master controls it";
    EXPECT_EQ(_device.Client.AddSceneObject(OBJECT_IDS_PER_PEER, nullptr).ErrorMessage(),
              "Scene object ids run from 1 to 9999; 10000 is not one.");
}

// The roster keeps the peers the room keeps: a joiner learns the inactive
// ones, a peer going inactive moves there, and its final leave (reported once
// more by the server) only makes the roster forget it.
TEST_F(RoomClientTest, RosterKeepsInactivePeersUntilTheRoomForgetsThem) {
    ASSERT_TRUE(_device.Client.Connect(_now).IsOk());
    Deliver();
    Arrive(Welcome{0});
    Deliver();
    ASSERT_TRUE(_device.Client.JoinRoom("R").IsOk());
    Arrive(RoomJoined{"R", 3, 1, {{1, "a"}, {3, "c"}}, {{2, "b"}}, {}, RoomOptions{}, 0});
    Deliver();
    auto nicknameOf = [&](std::int32_t number) {
        const PeerInfo* peer = _device.Client.FindPeer(number);
        return peer ? peer->Nickname : std::string("(none)");
    };
    EXPECT_EQ(nicknameOf(2), "b");
    EXPECT_EQ(_device.Client.Peers().size(), 2u) << "inactive peers do not count as present";

    // True marks a peer that goes inactive and can still be found; false marks a final leave, here
    // of a peer that was inactive already.
    Arrive(PeerLeft{1, true});
    Arrive(PeerLeft{2, false});
    Deliver();
    EXPECT_EQ(nicknameOf(1), "a");
    EXPECT_EQ(nicknameOf(2), "(none)");
    EXPECT_EQ(_device.Client.Peers().count(1), 0u);
    Arrive(PeerLeft{1, false});
    Deliver();
    EXPECT_EQ(nicknameOf(1), "(none)");
    // Three leaves arrived, but only that of a peer still present is reported.
    EXPECT_THAT(_device.TakeLog("peer left"), ElementsAre("peer left 1 a inactive"));
}

}  // namespace
}  // namespace vellumbra::net::testing
