// The party mode on several devices over the in-process network: the shared
// flame and label, kept for later joiners, and the hats that follow each
// device's own mode.

#include <gtest/gtest.h>

#include "modes/party_room.hpp"

namespace vellumbra {
namespace {

using testing::PartyRoom;

class PartyModeTest : public ::testing::Test {
protected:
    // Owns the devices and the network between them; nothing sent reaches another device until a
    // test runs `room.Net`.
    PartyRoom room;

    static engine::Handle<PartyModeManager> Party(engine::Device& device) {
        return PartyRoom::Find<PartyModeManager>(device);
    }
    static bool IsLit(engine::Device& device) { return Party(device)->_flame->ActiveSelf(); }
    static std::string LabelOf(engine::Device& device) {
        return Party(device)->_labelInput->Text();
    }
};

// Only Ann switches her party mode on, so the flame on Bob's device shows that the shared state
// does not depend on the receiver's mode.
TEST_F(PartyModeTest, TwoPressesFromOutLightThenPutOutTheFlameEverywhere) {
    engine::Device& ann = room.Add("ann");
    engine::Device& bob = room.Add("bob");
    ASSERT_TRUE(room.Join(ann, "Ann_000"));
    ASSERT_TRUE(room.Join(bob, "Bob_000"));
    ASSERT_FALSE(IsLit(ann));
    PartyRoom::PressMode(ann, "party");
    ASSERT_TRUE(Party(ann)->_flameButton->Click());
    // Checked before the network runs, so this can only be the effect on Ann's own device.
    EXPECT_TRUE(IsLit(ann)) << "a call to all takes effect on the sender at once";
    room.Net.Run(5);
    EXPECT_TRUE(IsLit(bob)) << "lit although Bob's party mode is off";
    ASSERT_TRUE(Party(ann)->_flameButton->Click());
    room.Net.Run(5);
    EXPECT_FALSE(IsLit(ann));
    EXPECT_FALSE(IsLit(bob));
}

// Both toggles are made before the network runs, so neither peer has seen the other's press. The
// test requires agreement and leaves open whether the flame ends lit or out.
TEST_F(PartyModeTest, TwoPeersPressingAtOnceEndTheSameEverywhere) {
    engine::Device& ann = room.Add("ann");
    engine::Device& bob = room.Add("bob");
    engine::Device& cid = room.Add("cid");
    for (auto [device, name] : {std::pair{&ann, "Ann_000"}, {&bob, "Bob_000"}, {&cid, "Cid_000"}}) {
        ASSERT_TRUE(room.Join(*device, name));
    }
    Party(ann)->ToggleFlame();
    Party(bob)->ToggleFlame();
    room.Net.Run(10);
    EXPECT_EQ(IsLit(ann), IsLit(bob));
    // Together with the check before it this covers Bob and Cid too. Cid pressed nothing and only
    // received both calls.
    EXPECT_EQ(IsLit(ann), IsLit(cid));
}

TEST_F(PartyModeTest, AJoinerAfterTenKeystrokesShowsTheTenthTextWithoutEchoing) {
    engine::Device& ann = room.Add("ann");
    engine::Device& bob = room.Add("bob");
    engine::Device& cid = room.Add("cid");
    ASSERT_TRUE(room.Join(ann, "Ann_000"));
    ASSERT_TRUE(room.Join(bob, "Bob_000"));
    for (char key : std::string("happy days")) {
        Party(ann)->_labelInput->Type(std::string(1, key));
        // Running after each key sends the growing text step by step, "h", "ha", "hap" and so on,
        // rather than the finished one.
        room.Net.Run(1);
    }
    room.Net.Run(5);
    EXPECT_EQ(LabelOf(bob), "happy days");
    // Cid joins after the typing has ended, so the text must come from what the room kept.
    ASSERT_TRUE(room.Join(cid, "Cid_000"));
    EXPECT_EQ(LabelOf(cid), "happy days");
    EXPECT_EQ(LabelOf(ann), "happy days") << "the receivers never sent it back";
}

// With clean-up on, a leaver's buffered calls go when its time-to-live ends;
// the controlling peer's copy of the present state keeps a joiner in step.
TEST_F(PartyModeTest, AJoinerAfterTheLastPresserLeftForGoodSeesTheFlameAndLabelEveryoneSees) {
    engine::Device& ann = room.Add("ann");
    engine::Device& bob = room.Add("bob");
    engine::Device& cid = room.Add("cid");
    ASSERT_TRUE(room.Join(ann, "Ann_000"));
    ASSERT_TRUE(room.Join(bob, "Bob_000"));
    Party(ann)->ToggleFlame();
    Party(ann)->_labelInput->Type("old");
    room.Net.Run(5);
    // The flame is a toggle: Ann's press lit it, so Bob's puts it out. SetText likewise replaces
    // Ann's "old" as a whole.
    Party(bob)->ToggleFlame();
    Party(bob)->_labelInput->SetText("from bob");
    room.Net.Run(5);
    // Makes sure that Bob's changes have reached Ann before he leaves; otherwise the checks on Cid
    // would prove nothing.
    ASSERT_FALSE(IsLit(ann)) << "Bob put out the flame Ann lit";
    ASSERT_EQ(LabelOf(ann), "from bob");

    ASSERT_TRUE(testing::RoomDevices::Service(bob).Client().LeaveRoom(true));
    room.Net.RunSeconds(5.0);  // past the room's player time-to-live
    ASSERT_TRUE(room.Join(cid, "Cid_000"));
    // Ann's earlier calls on their own would give Cid a lit flame and the label "old". An unlit
    // flame and "from bob" show that the later state outlived Bob.
    EXPECT_FALSE(IsLit(cid));
    EXPECT_EQ(LabelOf(cid), "from bob");
}

TEST_F(PartyModeTest, HatsFollowEachDevicesOwnPartyMode) {
    engine::Device& ann = room.Add("ann");
    engine::Device& bob = room.Add("bob");
    ASSERT_TRUE(room.Join(ann, "Ann_000"));
    PartyRoom::PressMode(ann, "party");
    // Bob joins after Ann has switched her mode on, so his player reaches her device with the mode
    // already running.
    ASSERT_TRUE(room.Join(bob, "Bob_000"));
    room.Net.Run(20);
    const std::int32_t annPeer = PartyRoom::PeerOf(ann);
    const std::int32_t bobPeer = PartyRoom::PeerOf(bob);
    // Looks at one device's copy of the owner's player. A missing player or hat also counts as not
    // worn, so the false results mean something only beside the true ones for the same pairs.
    auto worn = [](engine::Device& device, std::int32_t owner) {
        auto hat = PartyRoom::HatOf(device, owner);
        return hat && hat->_partyHat->ActiveSelf();
    };
    EXPECT_TRUE(worn(ann, annPeer));
    EXPECT_TRUE(worn(ann, bobPeer))
        << "a player arriving while the mode is on wears its hat at once";
    EXPECT_FALSE(worn(bob, annPeer));
    EXPECT_FALSE(worn(bob, bobPeer));
    // Swaps the two modes without running the network. All four results must flip at once, which
    // shows that each device dresses its own copies of both players.
    PartyRoom::PressMode(bob, "party");
    PartyRoom::PressMode(ann, "party");
    EXPECT_FALSE(worn(ann, annPeer));
    EXPECT_FALSE(worn(ann, bobPeer));
    EXPECT_TRUE(worn(bob, annPeer));
    EXPECT_TRUE(worn(bob, bobPeer));
}

}  // namespace
}  // namespace vellumbra
