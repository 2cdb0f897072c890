// What peers may send the party games: bad calls, poses and properties are
// ignored with a warning, and a room's cache stays bounded however long they
// type.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "modes/party_room.hpp"

namespace vellumbra {
namespace {

using testing::PartyRoom;

// googletest builds a new fixture for each test, so no peers, properties or cached calls carry
// over from one test to the next.
class PartyGamesDefencesTest : public ::testing::Test {
protected:
    PartyRoom room;

    // The component must sit on the same object as its NetworkedObject, since the result of the
    // lookup is dereferenced unchecked.
    static net::NetworkedObject& Networked(engine::Component& component) {
        return *component.Object().GetComponent<net::NetworkedObject>();
    }
    static net::RoomClient& Client(engine::Device& device) {
        return testing::RoomDevices::Service(device).Client();
    }
    // Hands a pose straight to the device's TurnManager as if it had arrived from `sender`,
    // without using the network. The values are read in order, so position must come before
    // rotation.
    static void ReadPose(engine::Device& device, engine::Vector3 position,
                         engine::Quaternion rotation, std::int32_t sender) {
        const net::ValueArray values = {net::Value(position), net::Value(rotation)};
        net::StreamReader stream(values, sender);
        PartyRoom::Find<TurnManager>(device)->OnReadStream(stream);
    }
};

// Bob sends one bad input per case, and Ann's device must log the expected warning while her
// flame, label, bottle, word panels and timer stay as they were.
TEST_F(PartyGamesDefencesTest, BadCallsPosesAndTimerPropertiesAreIgnoredWithAWarning) {
    engine::Device& ann = room.Add("ann");
    engine::Device& bob = room.Add("bob");
    ASSERT_TRUE(room.Join(ann, "Ann_000"));
    ASSERT_TRUE(room.Join(bob, "Bob_000"));
    room.Net.Run(20);
    const std::int32_t annPeer = PartyRoom::PeerOf(ann);
    const std::int32_t bobPeer = PartyRoom::PeerOf(bob);
    auto party = PartyRoom::Find<PartyModeManager>(bob);
    auto turns = PartyRoom::Find<TurnManager>(bob);
    // Bob takes the bottle over, so his stream is the one Ann reads.
    ASSERT_TRUE(Networked(*turns).RequestOwnership());
    room.Net.Run(20);
    // A known text in Ann's field, so that a label call wrongly accepted would show as a change.
    PartyRoom::Find<PartyModeManager>(ann)->_labelInput->SetText("kept");
    room.Net.Run(5);

    // Returns a sender that first writes a running status and a start time of 0, then the bad
    // value. The bad property is thus what has to keep the timer from starting; for StartTime it
    // replaces the valid 0. Key and value are captured by copy because the sender runs long after
    // this call has returned.
    auto timerProperty = [&](const char* key, net::Value value) {
        return [&bob, key, value] {
            Client(bob).SetRoomProperties(
                {{"TimerStatus", net::Value(true)}, {"StartTime", net::Value(0)}});
            Client(bob).SetRoomProperties({{key, value}});
        };
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The warnings quote the name of Ann's player object, so it is read from the live object
    // instead of being written out.
    const std::string annsPlayerName = PartyRoom::WordsOf(ann, annPeer)->Object().Name();
    struct Case {
        const char* Name;
        std::function<void()> Send;
        std::string Warning;
    };
    const Case cases[] = {
        {"flame with a string",
         [&] {
             Networked(*party).Call("ToggleFlameRPC", net::CallTarget::Others, {net::Value("on")});
         },
         "Call \"ToggleFlameRPC\" on \"Party Mode Manager\" with arguments it does not take; "
         "ignored"},
        {"label without an argument",
         [&] { Networked(*party).Call("LabelTextRPC", net::CallTarget::Others); },
         "Call \"LabelTextRPC\" on \"Party Mode Manager\" with arguments it does not take; "
         "ignored"},
        {"display with an int",
         [&] {
             // Bob's own copy of Ann's player: the call travels through it and arrives at the
             // matching object on Ann's device.
             auto annsPlayer = PartyRoom::WordsOf(bob, annPeer);
             Networked(*annsPlayer)
                 .Call("DisplayTextOthersNetwork", net::CallTarget::Others, {net::Value(7)});
         },
         "Call \"DisplayTextOthersNetwork\" on \"" + annsPlayerName +
             "\" with arguments it does not take; ignored"},
        {"hide with an argument",
         [&] {
             auto annsPlayer = PartyRoom::WordsOf(bob, annPeer);
             Networked(*annsPlayer)
                 .Call("HideTextLocalNetwork", net::CallTarget::Others, {net::Value("x")});
         },
         "Call \"HideTextLocalNetwork\" on \"" + annsPlayerName +
             "\" with arguments it does not take; ignored"},
        // The engine keeps its own poses finite: a bad pose comes only from
        // the wire, as the controlling peer's stream.
        {"bottle pose with NaN",
         [&] {
             // Only x is bad and the rotation is valid, so the position alone must be enough to
             // refuse the pose.
             ReadPose(ann, {nan, 0.0f, 0.0f}, engine::math::Identity(), bobPeer);
         },
         "Bottle pose from peer " + std::to_string(bobPeer) + " is not usable; ignored"},
        {"bottle with a zero rotation",
         [&] {
             // The reverse of the case before: a usable position with a quaternion of length zero,
             // which cannot be normalised into a rotation.
             ReadPose(ann, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, bobPeer);
         },
         "Bottle pose from peer " + std::to_string(bobPeer) + " is not usable; ignored"},
        {"timer length NaN", timerProperty("TimerLength", net::Value(nan)),
         "Timer: room property \"TimerLength\" = nan is no length in (0, 2147483] s; taken as "
         "absent"},
        {"timer length -5", timerProperty("TimerLength", net::Value(-5.0f)),
         "Timer: room property \"TimerLength\" = -5 is no length in (0, 2147483] s; taken as "
         "absent"},
        {"timer length 1e30", timerProperty("TimerLength", net::Value(1e30f)),
         "Timer: room property \"TimerLength\" = 1e+30 is no length in (0, 2147483] s; taken as "
         "absent"},
        {"timer length a string", timerProperty("TimerLength", net::Value("ten")),
         "Timer: room property \"TimerLength\" holds a string; taken as absent"},
        {"start time a float", timerProperty("StartTime", net::Value(1.5f)),
         "Timer: room property \"StartTime\" holds a float; taken as absent"},
    };
    // All four are Ann's copies, since the receiving side is what is being checked. They are
    // looked up once and stay in use for all cases.
    auto flame = PartyRoom::Find<PartyModeManager>(ann)->_flame;
    auto label = PartyRoom::Find<PartyModeManager>(ann)->_labelInput;
    auto annsBottle = PartyRoom::Find<TurnManager>(ann)->_spinObject;
    auto annsWords = PartyRoom::WordsOf(ann, annPeer);
    // The cases share one room without a reset, so an input that slipped through could also fail
    // the checks of the cases after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new capture for each case, so a warning logged by an earlier case cannot satisfy this
        // one.
        engine::LogCapture log(ann.GetLog());
        // Taken just before sending, so the comparison covers this case alone.
        const engine::Vector3 bottleAt = annsBottle->Position();
        c.Send();
        room.Net.Run(30);
        EXPECT_TRUE(log.ContainsAt(engine::LogLevel::Warning, c.Warning))
            << ::testing::PrintToString(log.Texts());
        EXPECT_FALSE(flame->ActiveSelf());
        EXPECT_EQ(label->Text(), "kept");
        // NaN equals nothing, so a NaN that reached the bottle would fail here as well.
        EXPECT_EQ(annsBottle->Position(), bottleAt);
        EXPECT_FALSE(annsWords->Panel(0)->ActiveSelf());
        EXPECT_FALSE(annsWords->Panel(1)->ActiveSelf());
        EXPECT_FALSE(PartyRoom::Find<Timer>(ann)->IsTimerActive());
    }
}

TEST_F(PartyGamesDefencesTest, AHugeColourTaggedLabelIsCutToTheFieldsLimitAndKeptLiteral) {
    engine::Device& ann = room.Add("ann");
    engine::Device& bob = room.Add("bob");
    ASSERT_TRUE(room.Join(ann, "Ann_000"));
    ASSERT_TRUE(room.Join(bob, "Bob_000"));
    std::string huge = "<color=#FF000000>invisible</color>";
    // The tagged text has 34 characters, so the whole comes to 34 + 102400 = 102434.
    huge.append(100 * 1024, 'x');
    // Sent as a direct call instead of through Bob's input field, so his field has no chance to
    // shorten the text first.
    Networked(*PartyRoom::Find<PartyModeManager>(bob))
        .Call("LabelTextRPC", net::CallTarget::Others, {net::Value(huge)});
    room.Net.Run(10);
    std::string cut = huge;
    // Cuts by bytes, which equals cutting by characters because the text is plain ASCII. The limit
    // must stay below the text's length, or resize would pad it with zero characters.
    cut.resize(scenes::PARTY_LABEL_CHARACTER_LIMIT);
    // A text field shows its text as typed, tags included.
    EXPECT_EQ(PartyRoom::Find<PartyModeManager>(ann)->_labelInput->Text(), cut);
}

TEST_F(PartyGamesDefencesTest, AnHourOfTypingKeepsTheCacheBoundedAndAJoinerEndsWhereEveryoneIs) {
    std::vector<engine::Device*> typists;
    for (const char* name : {"ann", "bob", "cid", "dan"}) {
        typists.push_back(&room.Add(name));
    }
    // Eve's device exists from the start but stays out of the room and out of `typists`, so what
    // she shows later comes from joining alone.
    engine::Device& eve = room.Add("eve");
    for (engine::Device* device : typists) {
        ASSERT_TRUE(room.Join(*device, device->Profile().Name + "_000"));
    }
    // Measured once all four typists are in, so what their joining stored is not counted as
    // growth.
    const std::size_t before = room.Net.Network().Server().CacheBytes("den");
    for (int press = 0; press < 1000; ++press) {
        // The presser rotates with each press and the typist with each key. For press 1, Bob
        // toggles the flame, then Bob, Cid, Dan and Ann type in turn, and key 9 falls to Cid.
        PartyRoom::Find<PartyModeManager>(*typists[press % 4])->ToggleFlame();
        for (int key = 0; key < 10; ++key) {
            auto input =
                PartyRoom::Find<PartyModeManager>(*typists[(press + key) % 4])->_labelInput;
            // Every text is different: press 12 with key 3 writes "123". No edit therefore repeats
            // an earlier one.
            input->SetText(std::to_string(press * 10 + key));
        }
        // One frame per press, so calls from different typists can still be on their way when the
        // next ones are made.
        room.Net.Frame();
    }
    // The last keystroke alone, once the others have landed: with no echo to
    // the sender, only a keystroke typed alone ends the same everywhere.
    room.Net.Run(20);
    PartyRoom::Find<PartyModeManager>(*typists[1])->_labelInput->SetText("last");
    room.Net.Run(20);
    const std::size_t after = room.Net.Network().Server().CacheBytes("den");
    // Per typist one flame and one label call: a few entries, whatever was typed.
    EXPECT_LT(after - before, 8u * 64u) << before << " bytes before, " << after << " after";

    ASSERT_TRUE(room.Join(eve, "Eve_000"));
    // Whether the flame ends lit is not laid down, because presses may cross on the way; Ann's
    // state serves as the reference for Eve and the others.
    const bool lit = PartyRoom::Find<PartyModeManager>(*typists[0])->_flame->ActiveSelf();
    EXPECT_EQ(PartyRoom::Find<PartyModeManager>(eve)->_flame->ActiveSelf(), lit);
    EXPECT_EQ(PartyRoom::Find<PartyModeManager>(eve)->_labelInput->Text(), "last");
    for (engine::Device* device : typists) {
        EXPECT_EQ(PartyRoom::Find<PartyModeManager>(*device)->_labelInput->Text(), "last");
        EXPECT_EQ(PartyRoom::Find<PartyModeManager>(*device)->_flame->ActiveSelf(), lit);
    }
}

}  // namespace
}  // namespace vellumbra
