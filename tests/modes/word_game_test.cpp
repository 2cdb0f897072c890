// The word game on several devices: texts shown over an avatar to the others,
// texts typed for another avatar and mirrored into its panel, each kept for
// later joiners and shown only where the word-game mode is on.

#include <gtest/gtest.h>

#include "modes/party_room.hpp"

namespace vellumbra {
namespace {

using testing::PartyRoom;

class WordGameTest : public ::testing::Test {
protected:
    PartyRoom room;

    // The word entry of the room (ShowToOthers: onto the local player).
    static engine::Handle<DisplayTextManager> Entry(engine::Device& device) {
        for (const auto& entry :
             device.GetWorld().FindComponents<DisplayTextManager>(engine::Inactive::Include)) {
            if (entry->_currentMode == DisplayModes::ShowToOthers) {
                return entry;
            }
        }
        return {};
    }
    // The local-panel entry of peer `owner`'s player on `device`.
    static engine::Handle<DisplayTextManager> LocalEntryOf(engine::Device& device,
                                                           std::int32_t owner) {
        auto words = PartyRoom::WordsOf(device, owner);
        return words ? words->_localDisplayPanel->GetComponent<DisplayTextManager>()
                     : engine::Handle<DisplayTextManager>();
    }
    static std::string Shown(engine::Device& device, std::int32_t owner, std::size_t panel) {
        auto words = PartyRoom::WordsOf(device, owner);
        if (!words->Panel(panel)->ActiveSelf()) {
            return "<hidden>";
        }
        return words->PanelLabel(panel)->Text;
    }
    void JoinAll(std::initializer_list<std::pair<engine::Device*, const char*>> peers) {
        for (auto [device, name] : peers) {
            ASSERT_TRUE(room.Join(*device, name));
        }
        room.Net.Run(20);
    }
};

TEST_F(WordGameTest, ShowingToOthersFollowsEachPressAndAJoinerEndsWithTheLastState) {
    engine::Device& ann = room.Add("ann");
    engine::Device& bob = room.Add("bob");
    engine::Device& cid = room.Add("cid");
    JoinAll({{&ann, "Ann_000"}, {&bob, "Bob_000"}});
    const std::int32_t annPeer = PartyRoom::PeerOf(ann);
    PartyRoom::PressMode(ann, "wordgames");
    auto entry = Entry(ann);
    entry->_textInput->SetText("Wonder Woman");
    ASSERT_TRUE(entry->_displayButton->Click());
    room.Net.Run(5);
    EXPECT_EQ(Shown(bob, annPeer, 0), "Wonder Woman");
    // Bob's word-game mode is off: the text is there but not shown.
    EXPECT_FALSE(PartyRoom::WordsOf(bob, annPeer)->_textDisplay->ActiveSelf());
    PartyRoom::PressMode(bob, "wordgames");
    EXPECT_TRUE(PartyRoom::WordsOf(bob, annPeer)->_textDisplay->ActiveSelf());

    entry->_textInput->SetText("Spiderman");
    room.Net.Run(5);
    EXPECT_EQ(Shown(bob, annPeer, 0), "Wonder Woman")
        << "a change while shown waits for two presses";
    ASSERT_TRUE(entry->_displayButton->Click());
    room.Net.Run(5);
    EXPECT_EQ(Shown(bob, annPeer, 0), "<hidden>");
    ASSERT_TRUE(entry->_displayButton->Click());
    room.Net.Run(5);
    EXPECT_EQ(Shown(bob, annPeer, 0), "Spiderman");
    ASSERT_TRUE(entry->_displayButton->Click());
    room.Net.Run(5);

    JoinAll({{&cid, "Cid_000"}});
    EXPECT_EQ(Shown(cid, annPeer, 0), "<hidden>") << "the joiner replays up to the last hide";
    EXPECT_FALSE(PartyRoom::WordsOf(cid, annPeer)->_textDisplay->ActiveSelf());

    entry->_textInput->SetText("");
    ASSERT_TRUE(entry->_displayButton->Click());
    room.Net.Run(5);
    EXPECT_EQ(Shown(cid, annPeer, 0), "") << "an empty input shows an empty label";
}

TEST_F(WordGameTest, TypingForAnotherAvatarIsMirroredIntoItsPanelEverywhereWithoutEcho) {
    engine::Device& ann = room.Add("ann");
    engine::Device& bob = room.Add("bob");
    engine::Device& cid = room.Add("cid");
    JoinAll({{&ann, "Ann_000"}, {&bob, "Bob_000"}, {&cid, "Cid_000"}});
    const std::int32_t annPeer = PartyRoom::PeerOf(ann);
    PartyRoom::PressMode(bob, "wordgames");
    room.Net.Run(2);  // the local panels start once shown
    auto forAnn = LocalEntryOf(bob, annPeer);
    ASSERT_TRUE(forAnn);
    for (char key : std::string("Bugs")) {
        forAnn->_textInput->Type(std::string(1, key));
    }
    room.Net.Run(5);
    for (engine::Device* device : {&ann, &cid}) {
        EXPECT_EQ(LocalEntryOf(*device, annPeer)->_textInput->Text(), "Bugs")
            << device->Profile().Name;
    }
    // Every avatar stands at its camera here, so the panels are behind the
    // cameras and take no clicks; the button's action is pressed directly.
    forAnn->ToggleDisplayText();
    room.Net.Run(5);
    for (engine::Device* device : {&ann, &bob, &cid}) {
        EXPECT_EQ(Shown(*device, annPeer, 1), "Bugs") << device->Profile().Name;
        EXPECT_EQ(Shown(*device, annPeer, 0), "<hidden>");
    }
}

// With clean-up on, the typist's calls go when it leaves for good; the
// avatar's owner keeps the room's copy of its displays.
TEST_F(WordGameTest, AJoinerAfterTheTypistLeftForGoodSeesTheWordOverTheAvatar) {
    engine::Device& ann = room.Add("ann");
    engine::Device& bob = room.Add("bob");
    engine::Device& cid = room.Add("cid");
    JoinAll({{&ann, "Ann_000"}, {&bob, "Bob_000"}});
    const std::int32_t annPeer = PartyRoom::PeerOf(ann);
    auto forAnn = LocalEntryOf(bob, annPeer);
    forAnn->_currentMode = DisplayModes::ShowToLocal;
    forAnn->_textInput->SetText("Spiderman");
    PartyRoom::WordsOf(bob, annPeer)->UpdateText("Spiderman");
    PartyRoom::WordsOf(bob, annPeer)->DisplayTextToLocal("Spiderman");
    room.Net.Run(5);
    ASSERT_EQ(Shown(ann, annPeer, 1), "Spiderman");

    ASSERT_TRUE(testing::RoomDevices::Service(bob).Client().LeaveRoom(true));
    room.Net.RunSeconds(5.0);  // past the room's player time-to-live
    JoinAll({{&cid, "Cid_000"}});
    EXPECT_EQ(Shown(cid, annPeer, 1), "Spiderman");
    EXPECT_EQ(LocalEntryOf(cid, annPeer)->_textInput->Text(), "Spiderman");
}

TEST_F(WordGameTest, NextWordFillsTheFieldAsIfTypedAndPeersTextsAreShownLiterallyWithinTheLimit) {
    engine::Device& ann = room.Add("ann");
    engine::Device& bob = room.Add("bob");
    JoinAll({{&ann, "Ann_000"}, {&bob, "Bob_000"}});
    const std::int32_t annPeer = PartyRoom::PeerOf(ann);
    PartyRoom::PressMode(ann, "wordgames");
    auto words = PartyRoom::Find<SecretWordGenerator>(ann);
    std::vector<std::string> seen;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(words->_nextWordButton->Click());
        seen.push_back(words->_inputField->Text());
    }
    EXPECT_EQ(seen,
              (std::vector<std::string>{"Spiderman", "Wonder Woman", "Bugs Bunny", "Spiderman"}));

    auto handler = PartyRoom::WordsOf(ann, annPeer);
    const std::string tagged = "<color=#00000000>hidden</color>";
    std::string huge = tagged;
    huge.append(100 * 1024, 'x');
    handler->DisplayTextToOthers(huge);
    room.Net.Run(5);
    auto label = PartyRoom::WordsOf(bob, annPeer)->PanelLabel(0);
    EXPECT_FALSE(label->RichText);
    std::string cut = tagged;
    cut.resize(scenes::WORD_CHARACTER_LIMIT, 'x');
    EXPECT_EQ(label->Text, cut);
    EXPECT_EQ(label->PlainText(), label->Text) << "tags are shown, never read";
}

}  // namespace
}  // namespace vellumbra
