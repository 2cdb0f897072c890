// The party games as new users try them over the real server on 127.0.0.1:
// the first lights the flame, types a label, spins the bottle and starts a
// countdown; the second, already in, sees it only once it switches the same
// modes on; the third, joining afterwards, sees the same; then a word goes
// over the first's avatar for the others to read.

#include <gtest/gtest.h>

#include <algorithm>

#include "modes/party_mode_manager.hpp"
#include "modes/player_word_game_handler.hpp"
#include "modes/timer.hpp"
#include "modes/turn_manager.hpp"
#include "platform/room.hpp"
#include "players/player_handler.hpp"
#include "scenes/lobby_controls.hpp"
#include "scenes/scenes.hpp"
#include "session/experience_manager.hpp"
#include "support/scenes/real_server_devices.hpp"

namespace vellumbra {
namespace {

using LobbyUser = scenes::LobbyControls;

// Finds the first component of type T whose object bears exactly this name. Inactive objects are
// searched too, so a hidden control is still found and its state can be checked; no match gives an
// empty handle.
template <class T>
engine::Handle<T> Named(engine::Device& device, const std::string& name) {
    for (const auto& component : device.GetWorld().FindComponents<T>(engine::Inactive::Include)) {
        if (component->Object().Name() == name) {
            return component;
        }
    }
    return {};
}

// Presses a button as a user does: only a shown, usable button takes it.
bool Press(engine::Device& device, const std::string& name) {
    auto button = Named<engine::Button>(device, name);
    // A missing button gives false just as a refused click does, so an assertion on Press covers
    // both.
    return button && button->Click();
}

// Each helper takes the device it reads, since every device has its own world and its own copy of
// the room. Enter has to succeed on a device before Party, Turns, TimerOn or BottleInRoom are used
// on it, because the tests dereference their results directly.
class PartyGamesOverTheRealServer : public ::testing::Test {
protected:
    testing::RealServerDevices room;

    // Walks one device from the lobby into "Lab". The expected text is what the lobby offers for
    // that room: CREATE for the first user, JOIN for those who come after.
    void Enter(engine::Device& device, const std::string& name, const std::string& expected) {
        device.Scenes().Load(scenes::LOBBY_SCENE);
        LobbyUser lobby(device);
        ASSERT_TRUE(lobby.PressStart(room.Runner())) << name;
        ASSERT_EQ(lobby.AskForRoom(room.Runner(), name, "Lab"), expected);
        lobby.CreateJoinButton()->Click();
        // Being in the room scene is not enough: the user's own player must exist as well. The
        // session handle is tested before it is used because it can be empty while the scenes
        // change.
        ASSERT_TRUE(room.RunUntil(
            [&] {
                auto session = ExperienceManager::Instance(device);
                return lobby.IsInRoomScene() && session && session->IsPlayerInstantiated();
            },
            15.0))
            << name;
    }
    static engine::Handle<PartyModeManager> Party(engine::Device& device) {
        return device.GetWorld().FindComponent<PartyModeManager>(engine::Inactive::Include);
    }
    static engine::Handle<TurnManager> Turns(engine::Device& device) {
        return device.GetWorld().FindComponent<TurnManager>(engine::Inactive::Include);
    }
    static engine::Handle<Timer> TimerOn(engine::Device& device) {
        return device.GetWorld().FindComponent<Timer>(engine::Inactive::Include);
    }
    static bool Shown(engine::Device& device, const std::string& name) {
        auto object = Named<engine::RectElement>(device, name);
        return object && object->Object().ActiveInHierarchy();
    }
    // The bottle's rotation is taken relative to this device's own ReferenceObject, so the results
    // from two devices can be compared even if their rooms stand differently in their worlds.
    static engine::Quaternion BottleInRoom(engine::Device& device) {
        const engine::SceneObject& bottle = *Turns(device)->_spinObject;
        return net::ToReferenceSpace(*ExperienceManager::Instance(device)->ReferenceObject,
                                     bottle.Position(), bottle.Rotation())
            .Rotation;
    }
    static float DegreesBetween(const engine::Quaternion& a, const engine::Quaternion& b) {
        const engine::Quaternion turn = glm::inverse(a) * b;
        // A unit quaternion holds the sine of half the angle in its vector part and the cosine in
        // w, hence the doubling: a quarter turn has 0.707 in both, atan2 gives 45 degrees and the
        // result is 90. Taking the absolute value of w treats q and -q as the same rotation, which
        // keeps the result within 0 to 180.
        return 2.0f * std::atan2(glm::length(glm::vec3(turn.x, turn.y, turn.z)), std::abs(turn.w)) *
               engine::math::RAD2DEG;
    }
    // The wearer's avatar on the viewer's device is recognised by its network owner, which is the
    // wearer's peer number. False means either a hidden hat or no such avatar on the viewer's
    // device.
    static bool WearsHat(engine::Device& viewer, engine::Device& wearer) {
        const std::int32_t owner = wearer.Service<net::RoomService>().Client().LocalPeer();
        for (const auto& hat :
             viewer.GetWorld().FindComponents<PlayerPartyHandler>(engine::Inactive::Include)) {
            auto networked = hat->Object().GetComponent<net::NetworkedObject>();
            if (networked && networked->Owner() == owner) {
                return hat->_partyHat->ActiveInHierarchy();
            }
        }
        return false;
    }
    // What a viewer reads over the wearer's avatar, or "" when nothing shows.
    static std::string WordOver(engine::Device& viewer, engine::Device& wearer) {
        const std::int32_t owner = wearer.Service<net::RoomService>().Client().LocalPeer();
        for (const auto& words :
             viewer.GetWorld().FindComponents<PlayerWordGameHandler>(engine::Inactive::Include)) {
            auto networked = words->Object().GetComponent<net::NetworkedObject>();
            if (networked && networked->Owner() == owner) {
                auto label = words->PanelLabel(0);
                // Only the first panel is read, and a label that is inactive counts as no word
                // even if it still holds text.
                return label && label->Object().ActiveInHierarchy() ? label->Text : std::string();
            }
        }
        return {};
    }
};

TEST_F(PartyGamesOverTheRealServer,
       FlameLabelBottleAndTimerReachThoseWhoSwitchTheModesOnAndALaterJoiner) {
    ASSERT_NE(room.Port(), 0) << room.ServerError();
    engine::Device& ann = room.Add("Ann");
    engine::Device& bob = room.Add("Bob");
    engine::Device& cy = room.Add("Cy");
    Enter(ann, "Ann", "CREATE");
    Enter(bob, "Bob", "JOIN");
    room.RunSeconds(0.5);

    ASSERT_TRUE(Press(ann, "Party_button"));
    ASSERT_TRUE(Press(ann, "Timer_button"));
    ASSERT_TRUE(Press(ann, "Flame Button"));
    Named<engine::TextInput>(ann, "Party Label")->Type("Happy birthday");
    ASSERT_TRUE(Press(ann, "Spin Button"));
    // A spin of random length may end anywhere, its start included: the
    // bottle is watched while it turns.
    float turnedMost = 0.0f;
    // Samples the bottle after every 0.1 seconds and keeps the largest turn from the identity
    // rotation, across both calls. The length is approximate: ten additions of 0.1 fall just short
    // of 1.0, so a call with 1.0 runs eleven steps.
    auto runWatchingTheBottle = [&](double seconds) {
        for (double t = 0.0; t < seconds; t += 0.1) {
            room.RunSeconds(0.1);
            turnedMost =
                std::max(turnedMost, DegreesBetween(BottleInRoom(ann), engine::math::Identity()));
        }
    };
    // The countdown starts from this untouched default, and the limit of 86 further down depends
    // on it: 90 less the roughly six seconds watched leaves about 84.
    ASSERT_EQ(Named<engine::TextInput>(ann, "Timer Length")->Text(), "90");
    ASSERT_TRUE(Press(ann, "Timer Button"));
    runWatchingTheBottle(1.0);

    // Bob has switched nothing on: none of it shows on his device.
    EXPECT_FALSE(Party(bob)->_flame->ActiveInHierarchy());
    EXPECT_FALSE(Shown(bob, "Party Label"));
    EXPECT_FALSE(Turns(bob)->_spinObject->ActiveInHierarchy());
    EXPECT_FALSE(Shown(bob, "Timer Label"));
    EXPECT_FALSE(WearsHat(bob, ann));
    // Ann's own device does show her hat, so its absence on Bob's comes from his modes being off
    // and not from a hat that never appeared.
    EXPECT_TRUE(WearsHat(ann, ann));

    ASSERT_TRUE(Press(bob, "Party_button"));
    ASSERT_TRUE(Press(bob, "Timer_button"));
    runWatchingTheBottle(5.0);  // the spin has ended
    EXPECT_TRUE(Party(bob)->_flame->ActiveInHierarchy());
    EXPECT_EQ(Party(bob)->_labelInput->Text(), "Happy birthday");
    // The two bottles are compared only after the spin is over, since a small lag between devices
    // in mid-turn could exceed a tenth of a degree.
    EXPECT_LT(DegreesBetween(BottleInRoom(bob), BottleInRoom(ann)), 0.1f);
    EXPECT_GT(turnedMost, 1.0f) << "the bottle turned";
    EXPECT_TRUE(Shown(bob, "Timer Label"));
    EXPECT_NEAR(TimerOn(bob)->TimeLeft(), TimerOn(ann)->TimeLeft(), 1.0f);
    // Shows that the countdown is really running; two stopped timers would pass the comparison
    // above.
    EXPECT_LT(TimerOn(ann)->TimeLeft(), 86.0f);
    EXPECT_TRUE(WearsHat(bob, ann));

    // Cy enters after the flame, label, spin and timer start are all past, so their present state
    // has to reach a device that was not in the room when they happened.
    Enter(cy, "Cy", "JOIN");
    ASSERT_TRUE(Press(cy, "Party_button"));
    ASSERT_TRUE(Press(cy, "Timer_button"));
    room.RunSeconds(1.0);
    EXPECT_TRUE(Party(cy)->_flame->ActiveInHierarchy());
    EXPECT_EQ(Party(cy)->_labelInput->Text(), "Happy birthday");
    EXPECT_LT(DegreesBetween(BottleInRoom(cy), BottleInRoom(ann)), 0.1f);
    EXPECT_TRUE(Shown(cy, "Timer Label"));
    EXPECT_NEAR(TimerOn(cy)->TimeLeft(), TimerOn(ann)->TimeLeft(), 1.0f);
    EXPECT_TRUE(WearsHat(cy, ann));

    // Word games: Ann shows a word over her avatar for the others to read.
    for (engine::Device* device : {&ann, &bob, &cy}) {
        ASSERT_TRUE(Press(*device, "Word Games_button")) << device->Profile().Name;
    }
    Named<engine::TextInput>(ann, "Word Field")->Type("Spiderman");
    ASSERT_TRUE(Press(ann, "Word Show Button"));
    room.RunSeconds(1.0);
    EXPECT_EQ(WordOver(bob, ann), "Spiderman");
    EXPECT_EQ(WordOver(cy, ann), "Spiderman");
    // Bob saw this hat before he pressed the word games button, so false here marks a change.
    EXPECT_FALSE(WearsHat(bob, ann)) << "the party mode went off with the word games on";
}

}  // namespace
}  // namespace vellumbra
