#include "camera/hand_button_manager.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "scenes/room_scene_parts.hpp"
#include "session/room_test_scene.hpp"

namespace vellumbra {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::RoomPeers;
using ::testing::UnorderedElementsAre;

// Hears "ChangeAvatarHand" after the player does and writes it down as
// "<device> <owner's name> <index>".
class HandCallRecorder : public engine::Component {
public:
    std::vector<std::string>* Record = nullptr;

protected:
    void OnCreate() override {
        auto networked = Object().GetComponent<net::NetworkedObject>();
        networked->RegisterCall(
            PlayerHandler::CHANGE_AVATAR_HAND, *this,
            [this](const net::ValueArray& args, const net::CallInfo&) {
                const std::string owner =
                    OwnerNickname(*Object().GetComponent<net::NetworkedObject>());
                std::string line =
                    fmt::format("{} {}", GetDevice().Profile().Name, NicknameDisplayName(owner));
                if (args.size() == 1 && args[0].AsInt()) {
                    line += fmt::format(" {}", *args[0].AsInt());
                }
                Record->push_back(line);
            });
    }
};

// The hand pose a player shows: the index of the one child of its hand
// holder that is on, -1 for none.
int ShownHand(const PlayerHandler& player) {
    int shown = -1;
    for (std::size_t i = 0; i < player._handHolder->ChildCount(); ++i) {
        if (player._handHolder->Child(i)->ActiveSelf()) {
            EXPECT_EQ(shown, -1) << "two hand poses at once";
            shown = static_cast<int>(i);
        }
    }
    return shown;
}

// Ann on A with the room's HAND button, Bob on B, and C free to join later;
// every hand call any peer hears is recorded.
class HandButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto recordCalls = [this](engine::SceneObject& player) {
            player.AddComponent<HandCallRecorder>()->Record = &calls;
        };
        a = &room.Add("A", recordCalls);
        b = &room.Add("B", recordCalls);
        c = &room.Add("C", recordCalls);
        ASSERT_TRUE(room.Enter(*a, "Ann_000"));
        ASSERT_TRUE(room.Enter(*b, "Bob_000"));
        engine::World& world = a->GetWorld();
        auto canvas = world.CreateObject("Canvas");
        button = scenes::BuildHandButton(world, *canvas);
        room.Net.Run(2);
    }

    bool SpawnBoth() {
        const bool spawned = room.Spawn(*a) && room.Spawn(*b);
        room.Net.RunSeconds(0.3);
        calls.clear();
        return spawned;
    }

    // Presses the HAND button with the pointer and lets go after `seconds`.
    void Hold(engine::Button& target, double seconds) {
        engine::Input& input = a->Service<engine::Input>();
        input.MovePointer(
            target.Object().GetComponent<engine::RectElement>()->WorldRect().Center());
        input.PressPointer();
        room.Net.Frame();
        room.Net.RunSeconds(seconds);
        input.ReleasePointer();
        room.Net.Frame();
    }
    void Click(engine::Button& target) { Hold(target, 0.0); }
    // Longer than a slide of the panel.
    void Settle() { room.Net.RunSeconds(0.6); }

    // The panel's height as the manager sets it: its element's position.
    float PanelHeight() const {
        return button->_buttonOptionPanel->GetComponent<engine::RectElement>()->Position.y;
    }

    RoomPeers room;
    engine::Device* a = nullptr;
    engine::Device* b = nullptr;
    engine::Device* c = nullptr;
    engine::Handle<HandButtonManager> button;
    std::vector<std::string> calls;
};

TEST_F(HandButtonTest, NothingIsSentAtStartAndBeforeThePlayerExistsOnlyTheTintChanges) {
    EXPECT_EQ(button->_mainImage->Picture, button->_handSprite);
    EXPECT_EQ(button->_mainImage->Color, button->_baseColor);
    EXPECT_EQ(button->State(), HandButtonManager::ButtonState::hand);

    Click(*button->_mainButton);
    EXPECT_TRUE(button->IsButtonActive());
    EXPECT_EQ(button->_mainImage->Color, button->_activeColor);
    ASSERT_TRUE(room.Spawn(*a) && room.Spawn(*b));
    Settle();
    EXPECT_THAT(calls, IsEmpty()) << "neither the start nor the early press sent a hand";
}

TEST_F(HandButtonTest, ShortPressesToggleAndALongOneOpensThePanelOnceWithoutToggling) {
    ASSERT_TRUE(SpawnBoth());
    const float closed = PanelHeight();
    EXPECT_EQ(closed, button->_closePos);

    Hold(*button->_mainButton, 1.4);
    Settle();
    EXPECT_TRUE(button->IsButtonActive());
    EXPECT_THAT(calls, ElementsAre("A Ann 0", "B Ann 0"));
    EXPECT_EQ(ShownHand(*RoomPeers::PlayerOwnedBy(*b, RoomPeers::PeerOf(*a))), 0);

    calls.clear();
    engine::LogCapture log(a->GetLog());
    Hold(*button->_mainButton, 1.6);
    const auto lines = log.Texts();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), HandButtonManager::LONG_PRESS_LOG), 1);
    EXPECT_FALSE(button->IsButtonActive()) << "opening the panel lowers the gesture";
    Settle();
    EXPECT_THAT(calls, ElementsAre("A Ann -1", "B Ann -1")) << "the release changes nothing";
    EXPECT_EQ(PanelHeight(), button->_openPos);
    EXPECT_EQ(ShownHand(*RoomPeers::PlayerOwnedBy(*b, RoomPeers::PeerOf(*a))), -1);
}

TEST_F(HandButtonTest, ChoosingTheThumbSendsLoweredTwiceAndTheNextShortPressSendsTheThumb) {
    ASSERT_TRUE(SpawnBoth());
    Hold(*button->_mainButton, 1.6);
    Settle();
    calls.clear();

    Click(*button->_thumbButton);
    Settle();
    EXPECT_THAT(calls, UnorderedElementsAre("A Ann -1", "A Ann -1", "B Ann -1", "B Ann -1"));
    EXPECT_EQ(button->State(), HandButtonManager::ButtonState::thumb);
    EXPECT_EQ(button->_mainImage->Picture, button->_thumbSprite);
    EXPECT_EQ(PanelHeight(), button->_closePos);

    calls.clear();
    Click(*button->_mainButton);
    Settle();
    EXPECT_THAT(calls, ElementsAre("A Ann 1", "B Ann 1"));
    EXPECT_EQ(ShownHand(*ExperienceManager::Instance(*a)->LocalPlayer()), 1);
    EXPECT_EQ(ShownHand(*RoomPeers::PlayerOwnedBy(*b, RoomPeers::PeerOf(*a))), 1);
}

// A hundred and one presses leave one hand call of Ann's in the room's cache:
// the later joiner hears one, the latest, and shows it.
TEST_F(HandButtonTest, ALaterJoinerGetsOnlyTheLatestOfManyPresses) {
    ASSERT_TRUE(SpawnBoth());
    for (int i = 0; i < 101; ++i) {
        Click(*button->_mainButton);
    }
    Settle();
    calls.clear();
    ASSERT_TRUE(room.Enter(*c, "Cid_000"));
    Settle();
    EXPECT_THAT(calls, ElementsAre("C Ann 0"));
    EXPECT_EQ(ShownHand(*RoomPeers::PlayerOwnedBy(*c, RoomPeers::PeerOf(*a))), 0);
}

// Hand calls that break the rules, sent while Ann's hand is raised: a wrong
// type or count is dropped with a warning, a call from anyone but the owner is
// dropped with a warning, and an index outside the poses from the owner shows
// none.
TEST_F(HandButtonTest, BadHandCallsFromPeersKeepOrClearTheRaisedHandByTheExistingChecks) {
    ASSERT_TRUE(SpawnBoth());
    auto args = [](auto... values) {
        net::ValueArray array;
        (array.emplace_back(values), ...);
        return array;
    };
    struct Case {
        const char* Name;
        bool FromOwner;
        net::ValueArray Args;
        int ShownAfter;
        bool Warns;
    };
    std::vector<Case> cases;
    cases.push_back({"text index", true, args(std::string("1")), 0, true});
    cases.push_back({"two indices", true, args(std::int32_t{1}, std::int32_t{1}), 0, true});
    cases.push_back({"not the owner", false, args(std::int32_t{1}), 0, true});
    cases.push_back({"outside the poses", true, args(std::int32_t{7}), -1, false});
    for (Case& bad : cases) {
        SCOPED_TRACE(bad.Name);
        if (!button->IsButtonActive()) {
            Click(*button->_mainButton);
            Settle();
        }
        engine::Device& sender = bad.FromOwner ? *a : *b;
        engine::Device& receiver = bad.FromOwner ? *b : *a;
        engine::LogCapture log(receiver.GetLog());
        auto sent = RoomPeers::PlayerOwnedBy(sender, RoomPeers::PeerOf(*a));
        ASSERT_TRUE(sent->Object().GetComponent<net::NetworkedObject>()->Call(
            PlayerHandler::CHANGE_AVATAR_HAND, net::CallTarget::Others, std::move(bad.Args)));
        Settle();
        auto heard = RoomPeers::PlayerOwnedBy(receiver, RoomPeers::PeerOf(*a));
        EXPECT_EQ(ShownHand(*heard), bad.ShownAfter);
        const std::string warning =
            bad.FromOwner
                ? fmt::format(
                      "Call \"ChangeAvatarHand\" from peer {} dropped: expected one hand index",
                      RoomPeers::PeerOf(sender))
                : fmt::format(
                      "Call \"ChangeAvatarHand\" on player \"{}\" from peer {} dropped: only its "
                      "owner may send it",
                      heard->Object().Name(), RoomPeers::PeerOf(sender));
        EXPECT_EQ(log.ContainsAt(engine::LogLevel::Warning, warning), bad.Warns) << warning;
    }
}

}  // namespace
}  // namespace vellumbra
