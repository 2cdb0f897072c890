/*
 * Runs the lobby's networking manager against a simulated room server, with one or two devices
 * that step together. Most tests register the lobby scenes, load scene 0, which starts the
 * connection, and wait with RunUntil for a log line, a client state or a scene index. Player and
 * room names go into the device's PlayerData record before a room is created or joined, because
 * the manager's requests take no arguments. The last test leaves the network out and follows that
 * record across a reload of the lobby.
 */
#include "session/networking_manager.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/lobby_test_scene.hpp"
#include "session/modal_manager.hpp"
#include "session/player_data.hpp"
#include "support/room_devices.hpp"
#include "support/test_device.hpp"

namespace vellumbra {
namespace {

using ::testing::ElementsAre;
using testing::InLobby;
using ::testing::IsEmpty;
using testing::RoomDevices;

// The manager picks its room lifetimes by this flag, so tests use it to choose how long an empty
// room is kept.
engine::DeviceProfile Editor(bool editor) {
    engine::DeviceProfile profile;
    profile.IsDevelopmentEditor = editor;
    return profile;
}

// A slow link keeps the client in its connecting state long enough for a test to act during it.
net::LinkConditions Latency(std::int64_t ms) {
    net::LinkConditions conditions;
    conditions.LatencyMs = ms;
    return conditions;
}

testing::LobbyLayout Layout(int managers, bool form, bool dialog) {
    testing::LobbyLayout layout;
    layout.Managers = managers;
    layout.Form = form;
    layout.Dialog = dialog;
    return layout;
}

// No entry form is needed where tests call the manager directly; the dialog is there to receive a
// disconnect message.
const testing::LobbyLayout CONNECTION_ONLY = Layout(1, false, true);

// The handle is empty before the lobby is loaded and after it is left, so use it only while the
// lobby is active.
engine::Handle<NetworkingManager> Manager(engine::Device& device) {
    return NetworkingManager::Instance(device);
}

std::vector<std::string> Matching(const engine::LogCapture& log, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : log.Texts()) {
        // Searching backwards from position 0 can match only at the start of the line. "Connected
        // to server" therefore does not find a line that merely contains it, and an empty prefix
        // matches every line.
        if (line.rfind(prefix, 0) == 0) {
            found.push_back(line);
        }
    }
    return found;
}

TEST(NetworkingManagerTest, UnconfiguredServiceWarnsAndConnectsNothing) {
    // A plain device without the room network, so nothing has configured its room service.
    testing::TestDevice device{"alone"};
    // Made before the load, so that lines logged while the scene is being built are captured too.
    engine::LogCapture log(device->GetLog());
    testing::RegisterLobbyScenes(*device, CONNECTION_ONLY);
    device->Scenes().Load(0);
    device->StepFrames(3);
    EXPECT_TRUE(log.ContainsAt(engine::LogLevel::Warning,
                               "Room service is not configured; not connecting"));
    EXPECT_FALSE(device->Service<net::RoomService>().IsConfigured());
    ASSERT_TRUE(Manager(*device));
    EXPECT_THAT(Manager(*device)->RoomNames, IsEmpty());
}

TEST(NetworkingManagerTest, ConnectsEntersTheLobbyAndListsRoomsWithItsLogLines) {
    RoomDevices net;
    engine::Device& a = net.Add("A");
    engine::LogCapture log(a.GetLog());
    testing::RegisterLobbyScenes(a, CONNECTION_ONLY);
    a.Scenes().Load(0);
    // RunUntil reports whether the condition came true, so a wait that fails ends the test here.
    ASSERT_TRUE(net.RunUntil([&] { return log.Contains("Room List updated"); }));
    EXPECT_THAT(Matching(log, ""),
                ::testing::IsSupersetOf({"Trying to connect to server", "Connected to server",
                                         "Joined Lobby", "Room List updated"}));
    std::vector<std::string> order;
    // Other lines may come between these four. Dropping them first lets the exact comparison check
    // both the order and that none of the four appears twice.
    for (const std::string& line : log.Texts()) {
        if (line == "Trying to connect to server" || line == "Connected to server" ||
            line == "Joined Lobby" || line == "Room List updated") {
            order.push_back(line);
        }
    }
    EXPECT_THAT(order, ElementsAre("Trying to connect to server", "Connected to server",
                                   "Joined Lobby", "Room List updated"));
}

// A duplicate manager made while the first one's connection is still under
// way used to start a second connection.
TEST(NetworkingManagerTest, DuplicateManagerWhileConnectingMakesOneConnection) {
    RoomDevices net;
    // At 200 ms the first connection cannot finish during the load, so the second manager is
    // created while it is still under way.
    engine::Device& a = net.Add("A", {}, {}, Latency(200));
    engine::LogCapture log(a.GetLog());
    testing::RegisterLobbyScenes(a, Layout(2, false, true));
    a.Scenes().Load(0);
    // Read straight after the load with no frame run: the connection is started by the load
    // itself.
    EXPECT_EQ(RoomDevices::Service(a).Client().State(), net::ClientState::Connecting);
    ASSERT_TRUE(net.RunUntil([&] { return log.Contains("Joined Lobby"); }));
    // Gives a second connection or a late notification time to show up before the counts are
    // taken.
    net.RunSeconds(1.0);

    EXPECT_EQ(net.Network().Server().ConnectionCount(), 1u);
    EXPECT_EQ(Matching(log, "Trying to connect to server").size(), 2u)
        << "the duplicate still finishes its creation step";
    EXPECT_THAT(Matching(log, "Connected to server"), ElementsAre("Connected to server"))
        << "the duplicate hears no notification";
    EXPECT_THAT(Matching(log, "Joined Lobby"), ElementsAre("Joined Lobby"));
    EXPECT_THAT(Matching(log, "Could not connect"), IsEmpty());
    // The duplicate has removed itself by now, although its creation step left a log line.
    EXPECT_EQ(a.GetWorld().FindComponents<NetworkingManager>().size(), 1u);
}

TEST(NetworkingManagerTest, RoomOptionsKeepRoomsOnlyOutsideTheDevelopmentEditor) {
    struct Case {
        bool Editor;
        std::uint32_t Lifetime;
        std::size_t RoomsOneSecondAfterLeaving;
    };
    // The room is looked for 1000 ms after the last peer left. With a lifetime of 0 it is gone by
    // then, and with 3600 ms it is still there.
    for (const Case& c : {Case{true, 0, 0}, Case{false, 3600, 1}}) {
        SCOPED_TRACE(c.Editor ? "development editor" : "build");
        RoomDevices net;
        engine::Device& a = net.Add("A", Editor(c.Editor));
        testing::RegisterLobbyScenes(a, CONNECTION_ONLY);
        a.Scenes().Load(0);
        net::RoomOptions expected;
        expected.ClearOnFinalLeave = true;
        expected.EmptyRoomLifetimeMs = c.Lifetime;
        expected.InactivePeerLifetimeMs = c.Lifetime;
        // The options can be compared before the connection is up, because they depend on the
        // device's profile and not on the server.
        EXPECT_EQ(Manager(a)->RoomOptions(), expected);

        ASSERT_TRUE(net.RunUntil([&] { return InLobby(a); }));
        // CreateRoom takes the room's name from this record, so it has to be set first.
        PlayerData::Of(a).RoomName = "Lab";
        Manager(a)->CreateRoom();
        ASSERT_TRUE(net.RunUntil([&] { return a.Scenes().ActiveSceneIndex() == 1; }));
        ASSERT_TRUE(RoomDevices::Service(a).Client().LeaveRoom(false));
        net.RunSeconds(1.0);
        EXPECT_EQ(net.Network().Server().RoomCount(), c.RoomsOneSecondAfterLeaving);
    }
}

TEST(NetworkingManagerTest, RoomListWithNoRoomsEmptiesRoomNamesAndStillRaisesRoomListUpdated) {
    RoomDevices net;
    // As a development editor, A makes rooms that vanish once empty, so B's list empties soon
    // after A leaves. A room made by a build would linger for 3600 ms.
    engine::Device& a = net.Add("A", Editor(true));
    engine::Device& b = net.Add("B");
    testing::RegisterLobbyScenes(a, CONNECTION_ONLY);
    testing::RegisterLobbyScenes(b, CONNECTION_ONLY);
    a.Scenes().Load(0);
    b.Scenes().Load(0);
    ASSERT_TRUE(net.RunUntil([&] { return InLobby(a) && InLobby(b); }));
    int raised = 0;
    // Subscribed once both devices are in the lobby, so the lists received on the way in are not
    // counted.
    NetworkingManager::RoomListUpdated(b).Subscribe([&] { ++raised; });

    PlayerData::Of(a).RoomName = "Lab";
    Manager(a)->CreateRoom();
    ASSERT_TRUE(net.RunUntil([&] { return !Manager(b)->RoomNames.empty(); }));
    EXPECT_THAT(Manager(b)->RoomNames, ElementsAre("Lab"));
    // The count so far is kept and not assumed to be 1, since what matters is that the empty list
    // adds exactly one more.
    int raisedWithLab = raised;

    ASSERT_TRUE(RoomDevices::Service(a).Client().LeaveRoom(false));
    ASSERT_TRUE(net.RunUntil([&] { return Manager(b)->RoomNames.empty(); }));
    EXPECT_EQ(raised, raisedWithLab + 1);
}

// Creating and joining while not connected used to vanish without a word.
TEST(NetworkingManagerTest, CreateAndJoinWhileNotConnectedFailAtOnceWithTheWarning) {
    struct Case {
        const char* What;
        // A pointer to the member function lets both requests go through the same steps.
        void (NetworkingManager::*Request)();
        const char* Warning;
    };
    for (const Case& c : {Case{"create", &NetworkingManager::CreateRoom,
                               "Create Room failed with reason Not connected to the room server."},
                          Case{"join", &NetworkingManager::JoinRoom,
                               "Join room failed with reason Not connected to the room server."}}) {
        SCOPED_TRACE(c.What);
        RoomDevices net;
        // With 500 ms of latency the client is certain to be unconnected when the request is made
        // right after the load.
        engine::Device& a = net.Add("A", {}, {}, Latency(500));
        engine::LogCapture log(a.GetLog());
        testing::RegisterLobbyScenes(a, CONNECTION_ONLY);
        a.Scenes().Load(0);
        PlayerData::Of(a).RoomName = "Lab";
        ((*Manager(a)).*c.Request)();
        // A single frame is all the warning gets, so a request that waited for the connection
        // would fail this test.
        net.Frame();
        EXPECT_TRUE(log.ContainsAt(engine::LogLevel::Warning, c.Warning));
    }
}

TEST(NetworkingManagerTest,
     CreatingAndJoiningLoadTheRoomSceneOnEachPeerWithNicknamesBuiltAtJoinTime) {
    // Declared before the devices so that it is destroyed after them; their room scenes keep a
    // pointer to it.
    std::vector<std::string> record;
    RoomDevices net;
    engine::Device& a = net.Add("A");
    engine::Device& b = net.Add("B");
    testing::RegisterLobbyScenes(a, CONNECTION_ONLY, &record);
    testing::RegisterLobbyScenes(b, CONNECTION_ONLY, &record);
    a.Scenes().Load(0);
    b.Scenes().Load(0);
    ASSERT_TRUE(net.RunUntil([&] { return InLobby(a) && InLobby(b); }));

    engine::LogCapture logA(a.GetLog());
    PlayerData::Of(a).Name = "Ann";
    PlayerData::Of(a).RoomName = "Lab";
    a.GetSettings().SetString("avatar", "000");
    Manager(a)->CreateRoom();
    // Changed while the request is under way: the nickname takes this one.
    a.GetSettings().SetString("avatar", "021");
    ASSERT_TRUE(net.RunUntil([&] { return a.Scenes().ActiveSceneIndex() == 1; }));
    std::vector<std::string> order;
    // Creating a room also joins it, and the creation has to be reported first. Other lines are
    // left out before comparing.
    for (const std::string& line : logA.Texts()) {
        if (line == "Room Created" || line == "Joined Room") {
            order.push_back(line);
        }
    }
    EXPECT_THAT(order, ElementsAre("Room Created", "Joined Room"));

    PlayerData::Of(b).Name = "Bo";
    PlayerData::Of(b).RoomName = "Lab";
    b.GetSettings().SetString("avatar", "102");
    Manager(b)->JoinRoom();
    ASSERT_TRUE(net.RunUntil([&] { return b.Scenes().ActiveSceneIndex() == 1; }));
    // A few more frames let A hear of B, since the wait above watched only B's scene.
    net.Run(10);

    // The order is fixed because B asks to join only after A's room scene is active. An extra
    // entry would mean that a room scene started twice.
    EXPECT_THAT(record, ElementsAre("A room scene started", "B room scene started"));
    // Both sides are checked, because each client keeps its own list of peers and learns the
    // other's nickname over the network.
    for (engine::Device* device : {&a, &b}) {
        std::vector<std::string> nicknames;
        for (const auto& [number, peer] : RoomDevices::Service(*device).Client().Peers()) {
            nicknames.push_back(peer.Nickname);
        }
        EXPECT_THAT(nicknames, ElementsAre("Ann_021", "Bo_102")) << device->Profile().Name;
    }
    EXPECT_FALSE(NetworkingManager::Instance(a)) << "destroyed with the lobby";
}

TEST(NetworkingManagerTest, LeavingAndReloadingTheLobbyRejoinsItWithoutASecondConnection) {
    RoomDevices net;
    engine::Device& a = net.Add("A");
    engine::LogCapture log(a.GetLog());
    testing::RegisterLobbyScenes(a, CONNECTION_ONLY);
    a.Scenes().Load(0);
    ASSERT_TRUE(net.RunUntil([&] { return InLobby(a); }));
    PlayerData::Of(a).RoomName = "Lab";
    Manager(a)->CreateRoom();
    ASSERT_TRUE(net.RunUntil([&] { return a.Scenes().ActiveSceneIndex() == 1; }));
    // Without this, the wait below would be met at once by the "Joined Lobby" line from the first
    // visit.
    log.Clear();

    ASSERT_TRUE(RoomDevices::Service(a).Client().LeaveRoom(false));
    a.Scenes().Load(0);
    ASSERT_TRUE(net.RunUntil([&] { return log.Contains("Joined Lobby"); }));
    // The reloaded lobby has a new manager, which must use the connection that is already there.
    EXPECT_EQ(net.Network().Server().ConnectionCount(), 1u);
    EXPECT_THAT(Matching(log, "Could not connect"), IsEmpty());
    // The line is logged again after the reload although the server still counts one connection,
    // so the line alone does not prove a new one.
    EXPECT_TRUE(log.Contains("Connected to server"));
}

// The room service is configured as the app configures it, with no version;
// the lobby's manager tags the connection with the build's version, so a
// server that accepts only this build lets it in.
TEST(NetworkingManagerTest, TheLobbyTagsTheConnectionWithTheBuildsVersion) {
    net::ServerSettings thisBuildOnly;
    thisBuildOnly.GameVersion = engine::GAME_VERSION;
    RoomDevices net(thisBuildOnly);
    engine::Device& a = net.Add("A");
    engine::LogCapture log(a.GetLog());
    testing::RegisterLobbyScenes(a, CONNECTION_ONLY);
    a.Scenes().Load(0);
    // Read right after the load, so the version is already in place before the server answers.
    EXPECT_EQ(RoomDevices::Service(a).Client().GameVersion(), PlayerData::GameVersion());
    ASSERT_TRUE(net.RunUntil([&] { return log.Contains("Joined Lobby"); }));
    EXPECT_FALSE(log.Contains("Disconnected from server: VersionMismatch"));
}

TEST(NetworkingManagerTest, DisconnectOpensTheDialogWithTheCause) {
    struct Case {
        net::ServerSettings Server;
        const char* Cause;
        const char* Explanation;
    };
    // Each server setting differs from the app in one respect, so each case leads to its own
    // cause.
    net::ServerSettings otherVersion;
    otherVersion.GameVersion = "0.0.0-other";
    net::ServerSettings otherApp;
    otherApp.AppIdentity = "another-app";
    for (const Case& c :
         {Case{otherVersion, "VersionMismatch",
               "This app's version is not the one the server accepts: update the app."},
          Case{otherApp, "IdentityMismatch",
               "The server is not a room server for this app or this version of it."}}) {
        SCOPED_TRACE(c.Cause);
        RoomDevices net(c.Server);
        engine::Device& a = net.Add("A");
        engine::LogCapture log(a.GetLog());
        testing::RegisterLobbyScenes(a, CONNECTION_ONLY);
        a.Scenes().Load(0);
        // The load has already moved the client to its connecting state, so being disconnected
        // here means that the server turned it away.
        ASSERT_TRUE(net.RunUntil([&] {
            return RoomDevices::Service(a).Client().State() == net::ClientState::Disconnected;
        }));
        // Time for the dialog to open and finish its fade, since the opacity is compared with 1 at
        // the end.
        net.RunSeconds(0.5);
        EXPECT_TRUE(log.ContainsAt(engine::LogLevel::Warning,
                                   std::string("Disconnected from server: ") + c.Cause));
        engine::Handle<ModalManager> modal = ModalManager::Instance(a);
        ASSERT_TRUE(modal);
        // The designed line first, then one in words with the next step.
        EXPECT_EQ(modal->_message->Text, std::string("Disconnected from Servers. Error Info: ") +
                                             c.Cause + "\n" + c.Explanation +
                                             " Close this, then press RECONNECT to try again.");
        EXPECT_EQ(modal->_modal->GetComponent<engine::OpacityGroup>()->Opacity, 1.0f);
    }
}

// The record belongs to the device and the component only carries it. The first carrier outlives
// the reload, the one built by the second load gives way, and the record's values survive even the
// carrier's removal.
TEST(PlayerDataTest, SecondCarrierInAReloadedLobbyRemovesItselfAndTheRecordKeepsItsValues) {
    testing::TestDevice device{"solo"};
    testing::RegisterLobbyScenes(*device, Layout(1, false, false));
    device->Scenes().Load(0);
    engine::Handle<PlayerData> first = PlayerData::Instance(*device);
    ASSERT_TRUE(first);
    // Compared by pointer below, so the record must keep this very image and not an equal copy.
    auto picture = std::make_shared<const engine::Image>(engine::Image::Filled(2, 2, {1, 2, 3, 4}));
    // This reference is used after the reload and after the carrier is removed, which relies on
    // the record staying in place.
    PlayerData::Shared& record = PlayerData::Of(*device);
    record.Name = "Ann";
    record.RoomName = "Lab";
    record.ProfilePicture = picture;
    record.HasProfilePicture = true;

    device->Scenes().Load(0);
    // Frames for the second carrier's removal to finish before the components are counted.
    device->StepFrames(2);
    EXPECT_TRUE(PlayerData::Instance(*device) == first);
    EXPECT_EQ(device->GetWorld().FindComponents<PlayerData>().size(), 1u);
    EXPECT_EQ(record.Name, "Ann");
    EXPECT_EQ(record.RoomName, "Lab");
    EXPECT_EQ(record.ProfilePicture, picture);
    EXPECT_TRUE(record.HasProfilePicture);
    EXPECT_EQ(PlayerData::GameVersion(), engine::GAME_VERSION);

    first->Remove();
    device->StepFrame();
    EXPECT_FALSE(PlayerData::Instance(*device)) << "a carrier's removal clears Instance";
    EXPECT_EQ(record.Name, "Ann");
}

}  // namespace
}  // namespace vellumbra
