/*
 * Plays whole room sessions on simulated devices and checks what each user sees of the others.
 * Devices enter a room, signal that their surroundings are ready, get a player after a pause, and
 * then show the others' players. Leaving, lost connections and the people count are followed from
 * the pressed button or network call to the dialog, the scene index and the other devices' logs.
 * Time moves only when a test runs the network, so delays are checked from both sides, shortly
 * before and shortly after they end.
 */
#include "session/experience_manager.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ar/basic_place_on_plane.hpp"
#include "players/player_handler.hpp"
#include "session/room_test_scene.hpp"
#include "support/probe.hpp"

namespace vellumbra {
namespace {

using ::testing::ElementsAre;
using testing::IsDrawn;
using testing::IsHidden;
using testing::RoomDevices;
using testing::RoomPeers;
using testing::RoomScene;

// rfind with position 0 can match at the very start alone, so a line with the prefix further in is
// not counted.
std::size_t CountLinesStartingWith(const engine::LogCapture& log, const std::string& prefix) {
    std::size_t count = 0;
    for (const std::string& line : log.Texts()) {
        count += line.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return count;
}

// Inactive objects are included, so a player that is present but switched off still counts,
// whether local or remote.
std::size_t PlayerCount(engine::Device& device) {
    return device.GetWorld().FindComponents<PlayerHandler>(engine::Inactive::Include).size();
}

TEST(ExperienceManagerTest, TwoStartSignalsHalfASecondApartMakeOnePlayerASecondAfterTheFirst) {
    RoomPeers room;
    engine::Device& a = room.Add("A");
    ASSERT_TRUE(room.Enter(a, "Ann_000"));
    int instantiated = 0;
    // Subscribed before the first signal, so an early or repeated spawn would be counted.
    ExperienceManager::OnPlayerInstantiated(a).Subscribe([&] { ++instantiated; });

    // The two signals are different events, and either one may start the pause. The first comes at
    // 0 s and the second at 0.5 s.
    AREnvironmentManager::OnScreenMode(a).Raise();
    room.Net.RunSeconds(0.5);
    BasicPlaceOnPlane::OnPlacedObject(a).Raise();
    room.Net.RunSeconds(0.45);
    EXPECT_EQ(PlayerCount(a), 0u) << "the pause is 1 s from the first signal";
    // Now 1.05 s after the first signal but just 0.55 s after the second, so the first pause made
    // the player.
    room.Net.RunSeconds(0.1);
    EXPECT_EQ(PlayerCount(a), 1u);
    // At 2.05 s the second signal's pause, due at 1.5 s, is over as well.
    room.Net.RunSeconds(1.0);
    EXPECT_EQ(PlayerCount(a), 1u) << "the second signal's pause makes nothing";
    EXPECT_EQ(instantiated, 1);

    auto session = ExperienceManager::Instance(a);
    ASSERT_TRUE(session->IsPlayerInstantiated());
    ASSERT_TRUE(session->LocalPlayer());
    EXPECT_TRUE(IsDrawn(*session->LocalPlayer()));
    auto camera = RoomScene::Find(a).Camera;
    EXPECT_TRUE(session->LocalPlayer()->Object().IsChildOf(camera->Object()))
        << "the player rides on the camera";
    EXPECT_TRUE(RoomScene::Find(a).Voice->PrimaryRecorder()) << "its microphone is the room's";

    // A signal after the spawn has no effect.
    AREnvironmentManager::OnScreenMode(a).Raise();
    // Longer than the 1 s pause, so a second player would have appeared by now.
    room.Net.RunSeconds(1.5);
    EXPECT_EQ(PlayerCount(a), 1u);
}

TEST(ExperienceManagerTest, OtherPlayersStayHiddenUntilTheLocalSpawnAndShowATenthOfASecondAfter) {
    RoomPeers room;
    engine::Device& a = room.Add("A");
    engine::Device& b = room.Add("B");
    engine::Device& c = room.Add("C");
    ASSERT_TRUE(room.Enter(a, "Ann_000"));
    ASSERT_TRUE(room.Enter(b, "Bob_000"));
    ASSERT_TRUE(room.Enter(c, "Cid_000"));
    ASSERT_TRUE(room.Spawn(a));

    // Looks up A's player as it exists on B. It is empty until the network has brought it there,
    // hence the wait on it.
    auto annOnB = [&] { return RoomPeers::PlayerOwnedBy(b, RoomPeers::PeerOf(a)); };
    ASSERT_TRUE(room.Net.RunUntil([&] { return bool(annOnB()); }));
    auto sessionB = ExperienceManager::Instance(b);
    // The player is listed on arrival even though it is still hidden.
    EXPECT_THAT(sessionB->OtherPlayers.Items(), ElementsAre(annOnB()));
    room.Net.RunSeconds(0.5);
    EXPECT_TRUE(IsHidden(*annOnB())) << "hidden until B's own player exists";

    // Starts B's own spawn; the wait below ends when B's player exists.
    RoomPeers::PlaceRoom(b);
    ASSERT_TRUE(room.Net.RunUntil([&] { return sessionB->IsPlayerInstantiated(); }));
    EXPECT_TRUE(IsHidden(*annOnB()));
    // 0.05 s after the spawn is still inside the 0.1 s delay, and the 0.07 s that follow bring it
    // to 0.12 s, just past it.
    room.Net.RunSeconds(0.05);
    EXPECT_TRUE(IsHidden(*annOnB()));
    room.Net.RunSeconds(0.07);
    EXPECT_TRUE(IsDrawn(*annOnB()));

    // A player arriving after B's spawn shows 0.1 s after it arrives.
    ASSERT_TRUE(room.Spawn(c));
    // The same two checks for a late arrival, now timed from the arrival and not from B's spawn.
    auto cidOnB = [&] { return RoomPeers::PlayerOwnedBy(b, RoomPeers::PeerOf(c)); };
    ASSERT_TRUE(room.Net.RunUntil([&] { return bool(cidOnB()); }));
    EXPECT_TRUE(IsHidden(*cidOnB()));
    room.Net.RunSeconds(0.05);
    EXPECT_TRUE(IsHidden(*cidOnB()));
    room.Net.RunSeconds(0.07);
    EXPECT_TRUE(IsDrawn(*cidOnB()));
    // Ann and Cid; B's own player is not among the others.
    EXPECT_EQ(sessionB->OtherPlayers.Count(), 2u);
}

// A departed peer's player leaves OtherPlayers, announced, once its object is
// gone here: while the peer is only inactive its avatar stays.
TEST(ExperienceManagerTest, DepartedPlayerLeavesTheListWhenItsObjectGoes) {
    RoomPeers room;
    engine::Device& a = room.Add("A");
    engine::Device& b = room.Add("B");
    engine::Device& c = room.Add("C");
    ASSERT_TRUE(room.Enter(a, "Ann_000"));
    ASSERT_TRUE(room.Enter(b, "Bob_000"));
    ASSERT_TRUE(room.Enter(c, "Cid_000"));
    ASSERT_TRUE(room.Spawn(b));
    ASSERT_TRUE(room.Spawn(c));
    auto sessionA = ExperienceManager::Instance(a);
    ASSERT_TRUE(room.Net.RunUntil([&] { return sessionA->OtherPlayers.Count() == 2; }));
    auto bob = RoomPeers::PlayerOwnedBy(a, RoomPeers::PeerOf(b));
    auto cid = RoomPeers::PlayerOwnedBy(a, RoomPeers::PeerOf(c));
    // Removals are kept in the order they are announced, which is compared below.
    std::vector<engine::Handle<PlayerHandler>> removed;
    sessionA->OtherPlayers.OnRemoved.Subscribe(
        [&](const engine::Handle<PlayerHandler>& p) { removed.push_back(p); });

    // Bob leaves for good; Cid only as inactive, kept for the room's 3.6 s.
    ASSERT_TRUE(RoomDevices::Service(b).Client().LeaveRoom(false));
    ASSERT_TRUE(RoomDevices::Service(c).Client().LeaveRoom(true));
    // Enough for Bob's object to go, but well within the 3.6 s that Cid is kept.
    room.Net.RunSeconds(0.5);
    EXPECT_THAT(removed, ElementsAre(bob));
    EXPECT_THAT(sessionA->OtherPlayers.Items(), ElementsAre(cid));
    sessionA->ToggleFaces();  // reaches only the player still there
    // Brings the total to 4.5 s, past Cid's 3.6 s.
    room.Net.RunSeconds(4.0);
    EXPECT_THAT(removed, ElementsAre(bob, cid));
    EXPECT_EQ(sessionA->OtherPlayers.Count(), 0u);
}

TEST(ExperienceManagerTest, ToggleFacesSwitchesTheOtherFacesAndSkipsAPlayerGoneThisFrame) {
    RoomPeers room;
    engine::Device& a = room.Add("A");
    engine::Device& b = room.Add("B");
    engine::Device& c = room.Add("C");
    ASSERT_TRUE(room.Enter(a, "Ann_000"));
    ASSERT_TRUE(room.Enter(b, "Bob_000"));
    ASSERT_TRUE(room.Enter(c, "Cid_000"));
    ASSERT_TRUE(room.Spawn(a));
    ASSERT_TRUE(room.Spawn(b));
    ASSERT_TRUE(room.Spawn(c));
    auto session = ExperienceManager::Instance(a);
    ASSERT_TRUE(room.Net.RunUntil([&] { return session->OtherPlayers.Count() == 2; }));
    auto faceOf = [&](const engine::Handle<PlayerHandler>& player) { return player->_playerFace; };
    // Handles are taken now because the list shrinks later. Which of the two comes first does not
    // matter to the checks.
    auto bob = session->OtherPlayers[0];
    auto cid = session->OtherPlayers[1];
    EXPECT_FALSE(session->DisplayProfile);
    EXPECT_FALSE(faceOf(bob)->ActiveSelf());

    // Flips DisplayProfile and applies it to the others' faces at once: no frame runs before the
    // checks.
    session->ToggleFaces();
    EXPECT_TRUE(session->DisplayProfile);
    EXPECT_TRUE(faceOf(bob)->ActiveSelf());
    EXPECT_TRUE(faceOf(cid)->ActiveSelf());
    // Two frames on, the faces must still follow the flag, and the local player's face with them.
    room.Net.Run(2);
    EXPECT_TRUE(faceOf(bob)->ActiveSelf()) << "every frame keeps the faces as DisplayProfile says";
    EXPECT_TRUE(faceOf(session->LocalPlayer())->ActiveSelf());

    // Cid's object goes; its removal from the list waits for the frame's end.
    cid->Object().Destroy();
    // The list still holds Cid's handle here, so the toggle meets an object already destroyed and
    // must go on to the rest.
    session->ToggleFaces();
    EXPECT_FALSE(session->DisplayProfile);
    EXPECT_FALSE(faceOf(bob)->ActiveSelf());
    // One frame is enough for the destroyed player to drop out of the list.
    room.Net.Run(1);
    EXPECT_THAT(session->OtherPlayers.Items(), ElementsAre(bob));
}

TEST(ExperienceManagerTest, CloseKeepsTheUserInTheRoomWithNothingSent) {
    RoomPeers room;
    engine::Device& a = room.Add("A");
    engine::Device& b = room.Add("B");
    ASSERT_TRUE(room.Enter(a, "Ann_000"));
    ASSERT_TRUE(room.Enter(b, "Bob_000"));
    // Captures B's log from before the dialog, so a leave sent at any point would show up.
    engine::LogCapture logB(b.GetLog());
    RoomScene scene = RoomScene::Find(a);

    // The leave button just opens the question; nothing is sent until Yes.
    ASSERT_TRUE(scene.LeaveButton->Click());
    EXPECT_EQ(scene.DialogMessage->Text, "Are you sure you want to leave this room?");
    EXPECT_TRUE(scene.DialogYes->Object().ActiveSelf());
    room.Net.RunSeconds(0.4);
    ASSERT_TRUE(scene.DialogClose->Click());
    room.Net.RunSeconds(1.0);

    // Scene 1 is the room and scene 0 the lobby.
    EXPECT_EQ(a.Scenes().ActiveSceneIndex(), 1);
    EXPECT_TRUE(RoomDevices::Service(a).Client().IsInRoom());
    EXPECT_FALSE(ExperienceManager::Instance(a)->IsLeaving());
    // Checked from B's side too: no departure logged, and both peers still counted.
    EXPECT_EQ(CountLinesStartingWith(logB, "Other Player Left Room - "), 0u);
    EXPECT_EQ(RoomDevices::Service(b).Client().Peers().size(), 2u);
}

TEST(ExperienceManagerTest, YesLeavesTheRoomAndReturnsToTheLobbyOnceWhenPressedTwice) {
    RoomPeers room;
    engine::Device& a = room.Add("A");
    engine::Device& b = room.Add("B");
    ASSERT_TRUE(room.Enter(a, "Ann_000"));
    ASSERT_TRUE(room.Enter(b, "Bob_000"));
    engine::LogCapture logA(a.GetLog());
    engine::LogCapture logB(b.GetLog());
    RoomScene scene = RoomScene::Find(a);

    ASSERT_TRUE(scene.LeaveButton->Click());
    room.Net.RunSeconds(0.4);
    // Both presses inside one frame, as a quick double tap lands.
    std::vector<std::string> record;
    int clicks = 0;
    // Clicks made between runs would not share a frame with an update, so a probe component makes
    // both within one update. It then removes itself, or it would press again on the next frame.
    auto presser =
        a.GetWorld().CreateObject("Presser")->AddComponent<testing::Probe>(record, "presser");
    presser->WhenUpdated = [&](testing::Probe& probe) {
        clicks += scene.DialogYes->Click() ? 1 : 0;
        clicks += scene.DialogYes->Click() ? 1 : 0;
        probe.Remove();
    };
    ASSERT_TRUE(room.Net.RunUntil([&] { return a.Scenes().ActiveSceneIndex() == 0; }));
    // Leaves time for the effects of a second leave to reach the logs.
    room.Net.RunSeconds(1.0);

    // The button took both presses, so it is the leaving itself that ignores the second one.
    EXPECT_EQ(clicks, 2);
    EXPECT_FALSE(RoomDevices::Service(a).Client().IsInRoom());
    EXPECT_FALSE(ExperienceManager::Instance(a)) << "the room scene is gone";
    // Leaving a room already left would log this failure.
    EXPECT_EQ(CountLinesStartingWith(logA, "Leave room failed"), 0u) << "the room is left once";
    EXPECT_EQ(CountLinesStartingWith(logB, "Other Player Left Room - Ann_000"), 1u);
    EXPECT_EQ(RoomDevices::Service(b).Client().Peers().size(), 1u);
}

TEST(ExperienceManagerTest, LostConnectionOpensTheDialogAndStaysInTheRoom) {
    RoomPeers room;
    engine::Device& a = room.Add("A");
    ASSERT_TRUE(room.Enter(a, "Ann_000"));
    RoomDevices::Service(a).Disconnect();
    // A few frames for the disconnection to reach the dialog.
    room.Net.Run(5);
    RoomScene scene = RoomScene::Find(a);
    EXPECT_EQ(a.Scenes().ActiveSceneIndex(), 1);
    // Just the fixed beginning is compared, since the error details follow it.
    EXPECT_EQ(scene.DialogMessage->Text.rfind("Disconnected from Servers. Error Info: ", 0), 0u)
        << scene.DialogMessage->Text;
}

TEST(RoomInfoHandlerTest, CountsPeopleHalfASecondAfterAPeerEntersOrLeaves) {
    // The text is built from the name and count alone, so the plural can be checked without a
    // room.
    EXPECT_EQ(RoomInfoHandler::RoomInfoText("Lab", 3), "Lab\n3 people");
    RoomPeers room;
    engine::Device& a = room.Add("A");
    engine::Device& b = room.Add("B");
    engine::LogCapture log(a.GetLog());
    ASSERT_TRUE(room.Enter(a, "Ann_000", "Lab"));
    RoomScene scene = RoomScene::Find(a);
    EXPECT_EQ(scene.RoomInfo->Text, "Lab\n1 person");

    ASSERT_TRUE(room.Enter(b, "Bob_012", "Lab"));
    ASSERT_TRUE(log.Contains("New Player Entered Room - Bob_012"));
    // 0.3 s after the entry the old count still stands; at 0.6 s the half second is over and the
    // new one shows.
    room.Net.RunSeconds(0.3);
    EXPECT_EQ(scene.RoomInfo->Text, "Lab\n1 person");
    room.Net.RunSeconds(0.3);
    EXPECT_EQ(scene.RoomInfo->Text, "Lab\n2 people");

    ASSERT_TRUE(RoomDevices::Service(b).Client().LeaveRoom(false));
    // Waits until A has noticed the departure, since the delay runs from there and not from B's
    // call.
    ASSERT_TRUE(
        room.Net.RunUntil([&] { return log.Contains("Other Player Left Room - Bob_012"); }));
    room.Net.RunSeconds(0.6);
    EXPECT_EQ(scene.RoomInfo->Text, "Lab\n1 person");
}

// A peer names itself once its join completes, after the room announced it:
// its entry is logged when the name arrives, never with an empty name.
TEST(RoomInfoHandlerTest, EntryOfAPeerNamedAfterItsJoinIsLoggedWithItsName) {
    RoomPeers room;
    engine::Device& a = room.Add("A");
    engine::Device& b = room.Add("B");
    engine::LogCapture log(a.GetLog());
    ASSERT_TRUE(room.Enter(a, "Ann_000", "Lab"));
    // B enters with an empty name, which alone must not log an entry.
    ASSERT_TRUE(room.Enter(b, "", "Lab"));
    RoomDevices::Service(b).Client().SetNickname("Bob_012");
    room.Net.RunSeconds(0.2);
    // A later change of name is not a new entry and must log nothing.
    RoomDevices::Service(b).Client().SetNickname("Bob_013");
    room.Net.RunSeconds(0.2);
    std::vector<std::string> entries;
    // Gathers the entry lines in order, so both a missing line and an extra one fail the
    // comparison.
    for (const auto& line : log.Lines()) {
        if (line.Text.rfind("New Player Entered Room - ", 0) == 0) {
            entries.push_back(line.Text);
        }
    }
    EXPECT_THAT(entries, ElementsAre("New Player Entered Room - Bob_012"));
}

}  // namespace
}  // namespace vellumbra
