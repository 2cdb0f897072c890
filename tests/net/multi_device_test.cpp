/*
 * Checks the room protocol end to end by stepping several clients and one server core over a
 * simulated network on a clock the test drives itself. A device sends through its client, the
 * pump's frames carry messages to the server and back, and each notification becomes a line in the
 * device's log, which the tests compare with the expected text. Taking the log also empties it, so
 * a test clears the entry lines before the part it checks. Peers are numbered from 1 in the order
 * they join, and spawned objects by creator: 20001 is the first object of peer 2.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <numeric>

#include "room_pump.hpp"

namespace vellumbra::net::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Both lifetimes get the same length but run one after the other: a room whose last peer leaves as
// inactive lasts 2 * ms in all.
RoomOptions Lasting(std::uint32_t ms) {
    RoomOptions options;
    options.EmptyRoomLifetimeMs = ms;
    options.InactivePeerLifetimeMs = ms;
    return options;
}

// The second call option decides what the server's cache keeps. Of the two UpdateText calls sent
// with {true, 1} just the newer 'hi' reaches the late joiner, while both calls sent with {true, 0}
// do, and the unbuffered NotKept does not.
TEST(MultiDeviceTest, LateJoinerGetsCreationsAndBufferedCallsInOrderSent) {
    RoomPump pump;
    Device& a = pump.Add("a", {30, 10, 0.0});
    Device& b = pump.Add("b", {30, 10, 0.0});
    ASSERT_TRUE(pump.Enter(a, "R", "Ann_021"));
    std::uint32_t avatar = a.Create("AvatarPlayer");
    std::uint32_t label = a.Create("Label", OwnershipRule::Transferable);
    a.Client.Call(avatar, "RPC_HideSelf", CallTarget::Others, {}, {true, 0});
    a.Client.Call(label, "UpdateText", CallTarget::Others, {Value("h")}, {true, 1});
    a.Client.Call(avatar, "NotKept", CallTarget::Others, {}, {});
    a.Client.Call(avatar, "RPC_ShowSelf", CallTarget::Others, {}, {true, 0});
    a.Client.Call(label, "UpdateText", CallTarget::Others, {Value("hi")}, {true, 1});
    // The calls must have passed through the server before the second device joins, or the
    // unbuffered one could still reach it live.
    pump.Run(200);
    a.TakeLog();

    ASSERT_TRUE(pump.Enter(b, "R", "Bob_100"));
    pump.Run(200);
    EXPECT_THAT(
        b.TakeLog(),
        ElementsAre("connected", "joined R as 2", "spawn AvatarPlayer 10001 owner 1",
                    "spawn Label 10002 owner 1", "call 10001 RPC_HideSelf from 1 {}",
                    "call 10001 RPC_ShowSelf from 1 {}", "call 10002 UpdateText from 1 {'hi'}"));
    EXPECT_THAT(a.TakeLog(), ElementsAre("entered 2 Bob_100"));
    EXPECT_EQ(b.Client.Peers().at(1).Nickname, "Ann_021");
}

// Leaving a room brings the client back to the connected state without a new Connect, and from
// there both the lobby and another room can be entered. The lobby's list is empty because R went
// away with its only player.
TEST(MultiDeviceTest, ConnectedAgainAfterLeavingARoom) {
    RoomPump pump;
    Device& a = pump.Add("a");
    ASSERT_TRUE(pump.Enter(a, "R", "a"));
    a.TakeLog();
    ASSERT_TRUE(a.Client.LeaveRoom(false).IsOk());
    pump.Run(50);
    EXPECT_THAT(a.TakeLog(), ElementsAre("left", "connected"));
    EXPECT_EQ(a.Client.State(), ClientState::Connected);
    ASSERT_TRUE(a.Client.EnterLobby().IsOk());
    pump.Run(50);
    EXPECT_THAT(a.TakeLog(), ElementsAre("lobby", "rooms"));
    ASSERT_TRUE(pump.Enter(a, "S", "a"));
    EXPECT_EQ(a.Client.RoomName(), "S");
}

// A failed operation reports twice: the returned status says so at once, and the log line follows
// with the next delivery. Creating and joining have failure lines of their own; the other
// operations share the "refused" line, which names the message that was not sent.
TEST(MultiDeviceTest, OperationsWhileNotConnectedFailAtOnce) {
    RoomPump pump;
    Device& d = pump.Add("d");
    struct Case {
        std::function<engine::Status()> Operation;
        std::string Line;
    };
    std::vector<Case> cases = {
        {[&] { return d.Client.CreateRoom("R", {}); },
         "create failed NotConnected Not connected to the room server."},
        {[&] { return d.Client.JoinRoom("R"); },
         "join failed NotConnected Not connected to the room server."},
        {[&] { return d.Client.EnterLobby(); },
         "refused EnterLobby NotConnected Not connected to the room server."},
        {[&] { return d.Client.Call(5, "f", CallTarget::All, {}); },
         "refused SendCall NotConnected Not connected to the room server."},
        {[&] { return d.Client.SetRoomProperties({}); },
         "refused SetRoomProperties NotConnected Not connected to the room server."},
    };
    // One device serves all the cases, which works because taking the log at the end of each
    // leaves it empty for the next.
    for (const Case& c : cases) {
        engine::Status status = c.Operation();
        EXPECT_EQ(status.ErrorMessage(), "Not connected to the room server.");
        EXPECT_THAT(d.Log, IsEmpty()) << "the notification waits for the next delivery";
        pump.Frame();
        EXPECT_THAT(d.TakeLog(), ElementsAre(c.Line));
    }
}

// Each case differs from what the server expects in one field alone, so the cause in the log can
// come from that field only.
TEST(MultiDeviceTest, ConnectRefusalsNameTheirCause) {
    struct Case {
        std::string Identity;
        std::string Version;
        std::string Line;
    };
    std::vector<Case> cases = {
        {"vellumbra", "0.9", "disconnected VersionMismatch"},
        {"other-app", "1.0", "disconnected IdentityMismatch"},
    };
    for (const Case& c : cases) {
        ServerSettings settings;
        settings.GameVersion = "1.0";
        RoomPump pump(settings);
        ClientSettings client;
        client.AppIdentity = c.Identity;
        client.GameVersion = c.Version;
        // This device is built by hand because its settings must differ from those the pump gives.
        // The pump does not know it, so the loop below delivers and flushes for it before each
        // frame.
        Device d("d", client, pump.Net.CreateLink({}));
        ASSERT_TRUE(d.Client.Connect(pump.Now).IsOk());
        for (int i = 0; i < 10; ++i) {
            d.Client.Deliver(pump.Now);
            d.Client.Flush(pump.Now);
            pump.Frame();
        }
        EXPECT_THAT(d.TakeLog(), ElementsAre(c.Line));
        EXPECT_EQ(d.Client.State(), ClientState::Disconnected);
    }
}

// An inactive peer still owns its objects, but the master controls them. They are destroyed on
// every device once the peer's lifetime ends, here 3600 ms after it left.
TEST(MultiDeviceTest, InactivePeerKeepsObjectsUnderTheMasterUntilItsLifetimeEnds) {
    RoomPump pump;
    Device& a = pump.Add("a");
    Device& b = pump.Add("b");
    Device& c = pump.Add("c");
    ASSERT_TRUE(pump.Enter(a, "R", "a", Lasting(3600)));
    ASSERT_TRUE(pump.Enter(b, "R", "b"));
    std::uint32_t avatar = b.Create("AvatarPlayer");
    pump.Run(100);
    a.TakeLog();
    // With true the peer stays in the room as inactive and its objects live on; with false they
    // would be destroyed at once.
    b.Client.LeaveRoom(true);
    std::int64_t left = pump.Now;
    pump.Run(100);
    EXPECT_THAT(a.TakeLog(), ElementsAre("peer left 2 b inactive"));
    EXPECT_EQ(a.Client.Controller(avatar), 1);
    EXPECT_TRUE(a.Client.IsControlledLocally(avatar));

    // The master writes the inactive peer's stream; a later joiner reads it.
    int step = 0;
    // Set on the master's copy of the object, not the owner's: the callback is asked for values
    // because this device controls the object now.
    a.Probe(avatar).Writes = [&] { return ValueArray{Value(++step)}; };
    ASSERT_TRUE(pump.Enter(c, "R", "c"));
    // At about 10 writes a second, 300 ms bring roughly three reads, of which the test asks for
    // two.
    pump.Run(300);
    std::vector<std::string> reads = c.TakeLog("read");
    ASSERT_GE(reads.size(), 2u);
    // A search that may start no later than position 0 can match only there, so this tests the
    // beginning of the line. The value after the brace depends on how many writes came before the
    // join and is left open.
    EXPECT_EQ(reads[0].rfind("read 20001 from 1 {", 0), 0u) << reads[0];
    ASSERT_TRUE(pump.RunUntil([&] { return a.Client.Object(avatar) == nullptr; }, 5000));
    EXPECT_GE(pump.Now - left, 3600);
    // The lifetime may not end early, but the news needs a few frames to be noticed and carried to
    // the device, hence the margin of three.
    EXPECT_LE(pump.Now - left, 3600 + 3 * RoomPump::FRAME_MS);
    EXPECT_THAT(a.TakeLog("destroyed"), ElementsAre("destroyed 20001"));
    EXPECT_THAT(c.TakeLog("destroyed"), ElementsAre("destroyed 20001"));
}

// Streams are unreliable: values may be missing, but none may come twice or after a newer one. The
// written value is a counter, so the numbers read must rise strictly.
TEST(MultiDeviceTest, StreamsFollowTheControllerInWriteOrder) {
    RoomPump pump(ServerSettings{}, 11);
    Device& a = pump.Add("a", {20, 0, 0.0});
    Device& b = pump.Add("b", {20, 30, 0.3});
    ASSERT_TRUE(pump.Enter(a, "R", "a"));
    ASSERT_TRUE(pump.Enter(b, "R", "b"));
    std::uint32_t avatar = a.Create("AvatarPlayer");
    int step = 0;
    a.Probe(avatar).Writes = [&] { return ValueArray{Value(++step)}; };
    pump.Run(3000);
    std::vector<int> seen;
    for (const std::string& line : b.TakeLog("read")) {
        // The conversion stops at the closing brace, so "{17}" gives 17.
        seen.push_back(std::stoi(line.substr(line.find('{') + 1)));
    }
    // Three seconds give about 30 writes, and the reader's link drops three in ten, which leaves
    // around 21, well inside both bounds.
    ASSERT_GT(seen.size(), 10u) << "about 10 writes a second, some lost";
    EXPECT_LT(seen.size(), 30u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // In a sorted list equal values stand side by side, so finding no equal neighbours proves that
    // no value was read twice.
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
}

TEST(MultiDeviceTest, DuplicatedAndReorderedPacketsArriveAsOverEnet) {
    // Reliable calls once each and in order, streams never twice nor older
    // than one already read, over every mix of the link's faults.
    struct Case {
        const char* Name;
        LinkConditions Link;
    };
    std::vector<Case> cases = {
        {"duplication", {20, 10, 0.0, 0.5, 0.0, 50}},
        {"reordering", {20, 10, 0.0, 0.0, 0.5, 50}},
        {"both with loss", {30, 30, 0.2, 0.3, 0.3, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        RoomPump pump(ServerSettings{}, 5);
        Device& a = pump.Add("a", c.Link);
        Device& b = pump.Add("b", c.Link);
        ASSERT_TRUE(pump.Enter(a, "R", "a"));
        ASSERT_TRUE(pump.Enter(b, "R", "b"));
        std::uint32_t avatar = a.Create("AvatarPlayer");
        int step = 0;
        a.Probe(avatar).Writes = [&] { return ValueArray{Value(++step)}; };
        for (int i = 1; i <= 100; ++i) {
            // Every second call is buffered, so calls that go into the cache and calls that do not
            // must keep one common order.
            a.Client.Call(avatar, "Seq", CallTarget::Others, {Value(i)}, {.Buffered = i % 2 == 0});
            pump.Run(30);
        }
        // Lost calls have to be sent again, and the last ones need this extra time to arrive.
        pump.Run(2000);
        std::vector<int> calls;
        std::vector<int> reads;
        // The log is taken once and sorted by line prefix, so calls and stream reads are each
        // checked in their own order, not against each other.
        for (const std::string& line : b.TakeLog()) {
            // Lines without a brace, such as a spawn, get 0, which is never used because just call
            // and read lines are collected.
            int value = line.find('{') == std::string::npos
                            ? 0
                            : std::atoi(line.c_str() + line.find('{') + 1);
            if (line.rfind("call", 0) == 0) {
                calls.push_back(value);
            } else if (line.rfind("read", 0) == 0) {
                reads.push_back(value);
            }
        }
        std::vector<int> expected(100);
        std::iota(expected.begin(), expected.end(), 1);
        EXPECT_EQ(calls, expected);
        ASSERT_GT(reads.size(), 10u);
        EXPECT_TRUE(std::is_sorted(reads.begin(), reads.end()));
        EXPECT_EQ(std::adjacent_find(reads.begin(), reads.end()), reads.end());
    }
}

// A cached call far larger than one network packet must come whole to a peer that joins later, and
// its sender must not be refused.
TEST(MultiDeviceTest, LargeBufferedCallReachesALateJoiner) {
    RoomPump pump;
    Device& a = pump.Add("a");
    Device& b = pump.Add("b");
    ASSERT_TRUE(pump.Enter(a, "R", "a"));
    std::uint32_t avatar = a.Create("AvatarPlayer");
    // 270 * 1024 is the 276480 that the log line shows in place of the content.
    Bytes picture(270 * 1024);
    for (std::size_t i = 0; i < picture.size(); ++i) {
        picture[i] = static_cast<std::uint8_t>(i * 7);
    }
    ASSERT_TRUE(a.Client
                    .Call(avatar, "RPC_SetPicture", CallTarget::Others,
                          {Value(picture), Value(true)}, {true, 0})
                    .IsOk());
    pump.Run(100);
    ASSERT_TRUE(pump.Enter(b, "R", "b"));
    pump.Run(100);
    EXPECT_THAT(b.TakeLog("call"),
                ElementsAre("call 10001 RPC_SetPicture from 1 {<276480 bytes>,true}"));
    EXPECT_THAT(a.TakeLog("refused"), IsEmpty());
}

// Compaction works per sender. In each frame b's call comes after a's, so if the newest call of
// any sender replaced the others, a's text would be gone and the late joiner would get nothing
// once b's calls were dropped.
TEST(MultiDeviceTest, CompactionKeepsEachSendersNewestAndDropsTheLeaversCalls) {
    RoomPump pump;
    Device& a = pump.Add("a");
    Device& b = pump.Add("b");
    Device& c = pump.Add("c");
    ASSERT_TRUE(pump.Enter(a, "R", "a"));
    ASSERT_TRUE(pump.Enter(b, "R", "b"));
    std::uint32_t label = a.Create("Label", OwnershipRule::Transferable);
    pump.Run(50);
    std::string typed;
    // Sends a growing text, "h", "he" and so on: eleven calls from each device, of which one per
    // sender is worth keeping.
    for (char ch : std::string("hello world")) {
        typed += ch;
        a.Client.Call(label, "UpdateText", CallTarget::Others, {Value(typed)}, {true, 1});
        b.Client.Call(label, "UpdateText", CallTarget::Others, {Value("b:" + typed)}, {true, 1});
        pump.Frame();
    }
    pump.Run(100);
    // Measured while b's newest call is still cached, so the drop after b leaves shows that its
    // bytes were given back.
    std::size_t bytes = pump.Net.Server().CacheBytes("R");
    b.Client.LeaveRoom(false);
    pump.Run(100);
    EXPECT_LT(pump.Net.Server().CacheBytes("R"), bytes);
    ASSERT_TRUE(pump.Enter(c, "R", "c"));
    pump.Run(100);
    EXPECT_THAT(c.TakeLog("call"), ElementsAre("call 10001 UpdateText from 1 {'hello world'}"));
}

// The sender runs its own call before Call returns, and the server passes it on to the other peers
// alone. An echo would run it twice on the sender.
TEST(MultiDeviceTest, CallToAllRunsAtOnceOnTheSenderAndIsNeverEchoed) {
    RoomPump pump;
    Device& a = pump.Add("a");
    Device& b = pump.Add("b");
    ASSERT_TRUE(pump.Enter(a, "R", "a"));
    std::uint32_t flame = a.Create("Flame", OwnershipRule::Transferable);
    a.TakeLog();
    a.Client.Call(flame, "ToggleFlameRPC", CallTarget::All, {Value(true)});
    EXPECT_THAT(a.TakeLog(), ElementsAre("call 10001 ToggleFlameRPC from 1 {true}"))
        << "alone in the room, inside the call";
    // Long enough for an echo to come back from the server, if there were one.
    pump.Run(200);
    EXPECT_THAT(a.TakeLog("call"), IsEmpty());

    ASSERT_TRUE(pump.Enter(b, "R", "b"));
    pump.Run(100);
    b.TakeLog();
    b.Client.Call(flame, "ToggleFlameRPC", CallTarget::All, {Value(false)});
    EXPECT_THAT(b.TakeLog(), ElementsAre("call 10001 ToggleFlameRPC from 2 {false}"));
    pump.Run(100);
    EXPECT_THAT(a.TakeLog("call"), ElementsAre("call 10001 ToggleFlameRPC from 2 {false}"));
    EXPECT_THAT(b.TakeLog("call"), IsEmpty());
}

// When an owner leaves for good, its objects go, together with the cached calls on them, even
// those sent by a peer that stays, such as FromA.
TEST(MultiDeviceTest, OwnerLeavingWithCleanUpRemovesObjectsAndCallsEverywhere) {
    RoomPump pump;
    Device& a = pump.Add("a");
    Device& b = pump.Add("b");
    Device& c = pump.Add("c");
    Device& d = pump.Add("d");
    ASSERT_TRUE(pump.Enter(a, "R", "a"));
    ASSERT_TRUE(pump.Enter(b, "R", "b"));
    ASSERT_TRUE(pump.Enter(c, "R", "c"));
    std::uint32_t avatar = b.Create("AvatarPlayer");
    b.Client.Call(avatar, "RPC_HideSelf", CallTarget::Others, {}, {true, 0});
    a.Client.Call(avatar, "FromA", CallTarget::Others, {}, {true, 0});
    pump.Run(100);
    a.TakeLog();
    c.TakeLog();
    b.Client.LeaveRoom(false);
    pump.Run(100);
    EXPECT_THAT(a.TakeLog(), ElementsAre("peer left 2 b", "destroyed 20001"));
    EXPECT_THAT(c.TakeLog(), ElementsAre("peer left 2 b", "destroyed 20001"));
    EXPECT_EQ(c.Client.Object(avatar), nullptr);
    ASSERT_TRUE(pump.Enter(d, "R", "d"));
    pump.Run(100);
    // The newcomer hears of neither the object nor the calls. It becomes peer 4, as the number 2
    // is not given out again.
    EXPECT_THAT(d.TakeLog(), ElementsAre("connected", "joined R as 4"));
}

// Control of an inactive owner's object follows the master role. When peer 1 leaves, the role
// passes over the inactive peer 2 to peer 3, and control of the object goes with it.
TEST(MultiDeviceTest, ControllerFallsBackToTheMasterAndMasterMigrates) {
    RoomPump pump;
    Device& a = pump.Add("a");
    Device& b = pump.Add("b");
    Device& c = pump.Add("c");
    // A minute is far longer than the test runs, so the inactive peer and its object cannot expire
    // before the master changes.
    ASSERT_TRUE(pump.Enter(a, "R", "a", Lasting(60000)));
    ASSERT_TRUE(pump.Enter(b, "R", "b"));
    ASSERT_TRUE(pump.Enter(c, "R", "c"));
    std::uint32_t avatar = b.Create("AvatarPlayer");
    pump.Run(100);
    b.Client.LeaveRoom(true);
    pump.Run(100);
    EXPECT_EQ(a.Client.Controller(avatar), 1);
    EXPECT_EQ(c.Client.Controller(avatar), 1);
    c.TakeLog();
    a.Client.LeaveRoom(false);
    pump.Run(100);
    EXPECT_THAT(c.TakeLog(), ElementsAre("peer left 1 a", "master 3"));
    EXPECT_TRUE(c.Client.IsMaster());
    EXPECT_TRUE(c.Client.IsControlledLocally(avatar));
}

// The links differ in delay and loss, so the test cannot know whose claim reaches the server
// first. It checks that all devices see the same ownership changes in the same order, not who
// wins.
TEST(MultiDeviceTest, SimultaneousOwnershipRequestsSettleTheSameWayEverywhere) {
    RoomPump pump(ServerSettings{}, 3);
    Device& a = pump.Add("a", {15, 20, 0.0});
    Device& b = pump.Add("b", {40, 20, 0.2});
    Device& c = pump.Add("c", {5, 40, 0.2});
    ASSERT_TRUE(pump.Enter(a, "R", "a"));
    ASSERT_TRUE(pump.Enter(b, "R", "b"));
    ASSERT_TRUE(pump.Enter(c, "R", "c"));
    std::uint32_t bottle = a.Create("Bottle", OwnershipRule::Transferable);
    for (Device* d : {&a, &b, &c}) {
        // A scene object is not spawned through the server: each device adds it under the same
        // number, and it must be there before anyone claims it.
        d->AddScene(5);
    }
    pump.Run(300);
    for (Device* d : {&a, &b, &c}) {
        d->TakeLog();
    }
    b.Client.RequestOwnership(bottle);
    c.Client.RequestOwnership(bottle);
    c.Client.RequestOwnership(5);
    b.Client.RequestOwnership(5);
    pump.Run(1000);
    std::vector<std::string> onA = a.TakeLog("owner");
    // Two claims on each of two objects: every claim is applied and announced, also to the device
    // that made it.
    ASSERT_EQ(onA.size(), 4u);
    EXPECT_EQ(b.TakeLog("owner"), onA);
    EXPECT_EQ(c.TakeLog("owner"), onA);
    std::int32_t owner = a.Client.Object(bottle)->Owner;
    EXPECT_TRUE(owner == 2 || owner == 3);
    EXPECT_EQ(b.Client.Object(bottle)->Owner, owner);
    EXPECT_EQ(c.Client.Object(5)->Owner, a.Client.Object(5)->Owner);
    // A player object keeps its owner.
    std::uint32_t avatar = a.Create("AvatarPlayer");
    pump.Run(300);
    // Unlike the bottle, the avatar was created without a transferable rule, so the claim is
    // refused and just the claimant hears of it.
    b.Client.RequestOwnership(avatar);
    pump.Run(300);
    EXPECT_THAT(b.TakeLog("refused"),
                ElementsAre("refused ClaimObject NotAllowed Object 10002 keeps its owner."));
}

// Devices made at different moments have clocks that disagree; the network's
// delays must not depend on it. A device whose clock read 1.1 s less than the
// first device's heard every server message 1.1 s late: a claimant learnt of
// its own ownership that long after the others.
TEST(MultiDeviceTest, DeviceWithALaterClockHearsTheServerAsSoonAsTheOthers) {
    constexpr std::int64_t LATER_MS = 1100;
    constexpr std::int64_t FRAME_MS = 10;
    LocalNetwork net;
    ClientSettings settings;
    settings.GameVersion = "1.0";
    Device first("first", settings, net.CreateLink({20, 0, 0.0}));
    Device later("later", settings, net.CreateLink({20, 0, 0.0}));
    std::int64_t now = 0;
    // The second client is told a time 1100 ms behind the network's in every call, starting at
    // -1100. Its clock runs at the same speed, only its zero differs.
    auto frame = [&] {
        first.Client.Deliver(now);
        later.Client.Deliver(now - LATER_MS);
        first.Client.Flush(now);
        later.Client.Flush(now - LATER_MS);
        net.Step(now);
        now += FRAME_MS;
    };
    // Gives up after 500 frames, 5 s of simulated time. The condition is tested once more at the
    // end, so success in the last frame counts.
    auto runUntil = [&](const std::function<bool()>& condition) {
        for (int i = 0; i < 500 && !condition(); ++i) {
            frame();
        }
        return condition();
    };
    frame();
    ASSERT_TRUE(first.Client.Connect(now).IsOk());
    ASSERT_TRUE(later.Client.Connect(now - LATER_MS).IsOk());
    ASSERT_TRUE(runUntil([&] { return first.Client.IsConnected() && later.Client.IsConnected(); }));
    ASSERT_TRUE(first.Client.CreateRoom("R", {}).IsOk());
    ASSERT_TRUE(runUntil([&] { return first.Client.IsInRoom(); }));
    ASSERT_TRUE(later.Client.JoinRoom("R").IsOk());
    ASSERT_TRUE(runUntil([&] { return later.Client.IsInRoom(); }));
    first.AddScene(5);
    later.AddScene(5);
    frame();

    ASSERT_TRUE(later.Client.RequestOwnership(5).IsOk());
    const std::int32_t claimant = later.Client.LocalPeer();
    // Stays -1 if the change is never heard, which then fails the lower bound of 40.
    std::int64_t firstHeardMs = -1;
    std::int64_t laterHeardMs = -1;
    // Runs the full two seconds instead of stopping early, so a delay of 1.1 s would show up as a
    // number in the failure.
    for (std::int64_t start = now; now - start < 2000;) {
        frame();
        if (firstHeardMs < 0 && first.Client.Object(5)->Owner == claimant) {
            firstHeardMs = now - start;
        }
        if (laterHeardMs < 0 && later.Client.Object(5)->Owner == claimant) {
            laterHeardMs = now - start;
        }
    }
    // The claim's way there and the answer's way back: two 20 ms trips.
    EXPECT_GE(firstHeardMs, 40);
    // The 20 ms above the two trips leave room for two frames, since messages move only when a
    // frame runs.
    EXPECT_LE(firstHeardMs, 60);
    EXPECT_GE(laterHeardMs, 40);
    EXPECT_LE(laterHeardMs, 60);
}

// An event reaches just its addressees, and a list is all or nothing: with the unknown peer 9 in
// it, peer 2 gets nothing either.
TEST(MultiDeviceTest, EventsGoToTheMasterOrToListedPeers) {
    RoomPump pump;
    Device& a = pump.Add("a");
    Device& b = pump.Add("b");
    Device& c = pump.Add("c");
    ASSERT_TRUE(pump.Enter(a, "R", "a"));
    ASSERT_TRUE(pump.Enter(b, "R", "b"));
    ASSERT_TRUE(pump.Enter(c, "R", "c"));
    pump.Run(100);
    for (Device* d : {&a, &b, &c}) {
        d->TakeLog();
    }
    c.Client.SendEvent(1, {Value("late join?")}, EventTarget::Master);
    a.Client.SendEvent(2, {Value(true)}, EventTarget::Listed, {3});
    a.Client.SendEvent(3, {}, EventTarget::Listed, {2, 9});
    pump.Run(100);
    // Two senders in one step: their order is not defined, only each one's.
    EXPECT_THAT(a.TakeLog(),
                UnorderedElementsAre("event 1 from 3 {'late join?'}",
                                     "refused SendEvent NoSuchPeer Peer 9 is not in room 'R'; "
                                     "event 3 was not sent."));
    EXPECT_THAT(b.TakeLog(), IsEmpty());
    EXPECT_THAT(c.TakeLog(), ElementsAre("event 2 from 1 {true}"));
}

// The sender's own view changes only when the server's answer comes back, 50 ms later over a link
// of 25 ms each way. Sender and others thus get the same line.
TEST(MultiDeviceTest, PropertiesNotifyTheSenderAfterTheServerApplied) {
    RoomPump pump;
    Device& a = pump.Add("a", {25, 0, 0.0});
    Device& b = pump.Add("b", {25, 0, 0.0});
    Device& c = pump.Add("c");
    ASSERT_TRUE(pump.Enter(a, "R", "a"));
    ASSERT_TRUE(pump.Enter(b, "R", "b"));
    pump.Run(100);
    a.TakeLog();
    b.TakeLog();
    std::int32_t start = a.Client.ServerTime(pump.Now);
    a.Client.SetRoomProperties(
        {{"TimerStatus", Value(true)}, {"StartTime", Value(start)}, {"TimerLength", Value(60.0f)}});
    EXPECT_TRUE(a.Client.RoomProperties().empty()) << "nothing changes before the server applies";
    pump.Frame();
    EXPECT_THAT(a.Log, IsEmpty());
    pump.Run(100);
    std::string line =
        fmt::format("properties from 1 TimerStatus=true StartTime={} TimerLength=60f", start);
    EXPECT_THAT(a.TakeLog(), ElementsAre(line));
    EXPECT_THAT(b.TakeLog(), ElementsAre(line));
    ASSERT_TRUE(pump.Enter(c, "R", "c"));
    // Read with no further frames after entering: the properties are already there when the joiner
    // is in the room.
    EXPECT_EQ(c.Client.RoomProperties().at("TimerLength"), Value(60.0f));
}

// Server time is a signed 32-bit millisecond count that wraps from its largest value to its
// smallest. The estimates must stay within two frames of the truth across that step.
TEST(MultiDeviceTest, ServerTimeEstimateCrossesTheWrap) {
    ServerSettings settings;
    // Places the wrap about three seconds into the run.
    settings.ServerTimeStart = std::numeric_limits<std::int32_t>::max() - 3000;
    RoomPump pump(settings);
    Device& a = pump.Add("a", {30, 0, 0.0});
    Device& b = pump.Add("b", {5, 0, 0.0});
    ASSERT_TRUE(pump.Enter(a, "R", "a"));
    ASSERT_TRUE(pump.Enter(b, "R", "b"));
    // Subtracting as unsigned wraps instead of overflowing, so the result is the short way round:
    // from the largest value to the smallest is 1, not a huge negative number.
    auto gap = [](std::int32_t x, std::int32_t y) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(x) -
                                         static_cast<std::uint32_t>(y));
    };
    bool crossed = false;
    for (int i = 0; i < 600; ++i) {
        pump.Frame();
        std::int32_t truth = pump.Net.Server().ServerTime(pump.Now);
        if (pump.Now > 1000) {
            EXPECT_LE(std::abs(gap(a.Client.ServerTime(pump.Now), truth)), 2 * RoomPump::FRAME_MS);
            EXPECT_LE(std::abs(gap(b.Client.ServerTime(pump.Now), truth)), 2 * RoomPump::FRAME_MS);
        }
        // The clock starts positive, so a negative value can only mean that it has wrapped.
        crossed = crossed || truth < 0;
    }
    EXPECT_TRUE(crossed);
    EXPECT_LT(a.Client.ServerTime(pump.Now), 0);
}

// While a client holds delivery, messages queue up unseen: no log lines appear and its object
// table does not change. After release they come in the order they were sent, cached ones before
// the live call.
TEST(MultiDeviceTest, HeldMessagesAreDeliveredAfterReleaseInOrder) {
    RoomPump pump;
    Device& a = pump.Add("a");
    Device& b = pump.Add("b");
    ASSERT_TRUE(pump.Enter(a, "R", "a"));
    std::uint32_t avatar = a.Create("AvatarPlayer");
    a.Client.Call(avatar, "RPC_HideSelf", CallTarget::Others, {}, {true, 0});
    pump.Run(100);

    // The hold begins inside the joined notification, so the creation and
    // call that came in the same batch wait too.
    b.HoldOnJoin = true;
    ASSERT_TRUE(pump.Enter(b, "R", "b"));
    a.Client.Call(avatar, "Later", CallTarget::Others, {Value(1)});
    pump.Run(300);
    EXPECT_TRUE(b.Client.IsHoldingDelivery());
    EXPECT_THAT(b.TakeLog(), ElementsAre("connected", "joined R as 2"));
    EXPECT_EQ(b.Client.Object(avatar), nullptr);

    b.Client.ReleaseDelivery();
    EXPECT_THAT(b.Log, IsEmpty()) << "released messages wait for the next delivery";
    pump.Frame();
    EXPECT_THAT(b.TakeLog(),
                ElementsAre("spawn AvatarPlayer 10001 owner 1", "call 10001 RPC_HideSelf from 1 {}",
                            "call 10001 Later from 1 {1}"));
}

// Releasing does not promise that the whole queue is delivered. If handling one held message
// starts a new hold, delivery stops right after it and the rest waits, still in order, for the
// next release.
TEST(MultiDeviceTest, HoldBegunByAHeldMessageKeepsTheRest) {
    RoomPump pump;
    Device& a = pump.Add("a");
    Device& b = pump.Add("b");
    ASSERT_TRUE(pump.Enter(a, "R", "a"));
    ASSERT_TRUE(pump.Enter(b, "R", "b"));
    b.Client.HoldDelivery();
    std::uint32_t avatar = a.Create("AvatarPlayer");
    a.Client.Call(avatar, "First", CallTarget::Others, {});
    a.Client.Call(avatar, "Second", CallTarget::Others, {});
    pump.Run(100);
    b.TakeLog();
    // Starts the hold from inside the spawn, then passes the spawn on to the device so that the
    // object is created and logged as usual.
    struct Holder : ObjectSpawner {
        Device* Owner;
        ObjectHandler* Spawn(const ObjectInfo& info) override {
            Owner->Client.HoldDelivery();  // e.g. the object loads a scene of its own
            return Owner->Spawn(info);
        }
    } holder;
    holder.Owner = &b;
    b.Client.SetSpawner(&holder);
    b.Client.ReleaseDelivery();
    pump.Frame();
    EXPECT_THAT(b.TakeLog(), ElementsAre("spawn AvatarPlayer 10001 owner 1"));
    b.Client.ReleaseDelivery();
    pump.Frame();
    EXPECT_THAT(b.TakeLog(),
                ElementsAre("call 10001 First from 1 {}", "call 10001 Second from 1 {}"));
    // The holder is a local that is destroyed before the pump and its devices, so the client must
    // not keep pointing at it.
    b.Client.SetSpawner(&b);
}

// The two lifetimes add up: the room first keeps its inactive player, and only when that player
// expires does its own time as an empty room begin.
TEST(MultiDeviceTest, PlayerAndEmptyRoomLifetimes) {
    RoomPump pump;
    Device& a = pump.Add("a");
    Device& lobby = pump.Add("lobby");
    ASSERT_TRUE(pump.Connect(lobby));
    lobby.Client.EnterLobby();
    ASSERT_TRUE(pump.Enter(a, "Kept", "a", Lasting(3600)));
    a.Create("AvatarPlayer");
    pump.Run(1500);
    EXPECT_THAT(lobby.TakeLog("rooms"), ElementsAre("rooms", "rooms Kept:1"));

    a.Client.LeaveRoom(true);
    std::int64_t left = pump.Now;
    ASSERT_TRUE(pump.RunUntil([&] { return pump.Net.Server().RoomCount() == 0; }, 10000));
    // The inactive peer lives 3.6 s, then the empty room another 3.6 s.
    EXPECT_GE(pump.Now - left, 7200);
    EXPECT_LE(pump.Now - left, 7200 + 3 * RoomPump::FRAME_MS);
    pump.Run(1100);
    // An inactive player is not counted, so the list shows 0 from the moment of leaving. The later
    // change from inactive to empty alters nothing in it and brings no line of its own.
    EXPECT_THAT(lobby.TakeLog("rooms"), ElementsAre("rooms Kept:0", "rooms"));
}

// A name set just before creating an object must arrive first, so that the others already know the
// owner's name when the object appears.
TEST(MultiDeviceTest, NicknameReachesOthersBeforeTheirObjects) {
    RoomPump pump;
    Device& a = pump.Add("a");
    Device& b = pump.Add("b");
    ASSERT_TRUE(pump.Enter(a, "R", "a"));
    ASSERT_TRUE(pump.Enter(b, "R", ""));
    pump.Run(100);
    a.TakeLog();
    b.Client.SetNickname("Bob_100");
    b.Create("AvatarPlayer");
    pump.Run(100);
    EXPECT_THAT(a.TakeLog(), ElementsAre("nickname 2 Bob_100", "spawn AvatarPlayer 20001 owner 2"));
    EXPECT_EQ(b.Client.Peers().at(2).Nickname, "Bob_100");
    // A nickname of 64 UTF-16 code units, each three bytes in UTF-8.
    std::string wide;
    for (int i = 0; i < 64; ++i) {
        wide += "\xE6\x97\xA5";
    }
    // The name is 64 * 3 = 192 bytes long and must arrive whole, which a limit of 64 counted in
    // bytes would not allow.
    b.Client.SetNickname(wide);
    pump.Run(100);
    EXPECT_THAT(a.TakeLog(), ElementsAre("nickname 2 " + wide));
}

// Data that piles up for one slow receiver costs that receiver its connection, while the sender
// stays in the room.
TEST(MultiDeviceTest, PeerThatCannotKeepUpIsDisconnectedWithACause) {
    RoomPump pump;
    // The ten calls below carry 100 KiB, well past this limit, and the slow device's 600 ms link
    // holds them up.
    pump.Net.SetMaxBacklogBytes(64 * 1024);
    Device& a = pump.Add("a");
    Device& slow = pump.Add("slow", {600, 0, 0.0});
    ASSERT_TRUE(pump.Enter(a, "R", "a"));
    ASSERT_TRUE(pump.Enter(slow, "R", "slow", {}));
    std::uint32_t avatar = a.Create("AvatarPlayer");
    pump.Run(100);
    for (int i = 0; i < 10; ++i) {
        a.Client.Call(avatar, "Stroke", CallTarget::Others, {Value(Bytes(10 * 1024))});
    }
    ASSERT_TRUE(pump.RunUntil([&] { return !slow.Client.IsConnected(); }, 10000));
    EXPECT_THAT(slow.TakeLog("disconnected"), ElementsAre("disconnected BacklogExceeded"));
    EXPECT_TRUE(a.Client.IsInRoom());
    // The one peer left is the local one: a client's peer list includes itself.
    EXPECT_EQ(a.Client.Peers().size(), 1u);
}

}  // namespace
}  // namespace vellumbra::net::testing
