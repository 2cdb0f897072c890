/*
 * Exercises the networked player: its face picture, visibility, hand pose, colour, name label and
 * pose smoothing. The first group runs several devices in one simulated room, where a test enters
 * peers, spawns their players, acts on the owner's device and then looks at the copies on the
 * others. The second group has a lone player built from the template and hands it streams and
 * calls directly. Simulated time has to be run between an action and its check, because calls and
 * poses arrive in later frames.
 */
#include "players/player_handler.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "players/player_avatar_handler.hpp"
#include "players/player_color.hpp"
#include "players/player_color_handler.hpp"
#include "session/room_test_scene.hpp"
#include "support/test_device.hpp"
#include "support/view_mode.hpp"

namespace vellumbra {
namespace {

using ::testing::ElementsAre;
using testing::IsDrawn;
using testing::IsHidden;
using testing::RoomDevices;
using testing::RoomPeers;
using testing::RoomScene;

// Hears the player's calls after the player itself, and writes them down as
// "<device> <owner's name> <method> <arguments>".
class CallRecorder : public engine::Component {
public:
    // Borrowed from the test and read when a call arrives, not when it is registered, so it may be
    // set after the component has been added but must be set before the first call.
    std::vector<std::string>* Record = nullptr;

protected:
    void OnCreate() override {
        auto networked = Object().GetComponent<net::NetworkedObject>();
        for (const char* method : {PlayerHandler::APPLY_PROFILE_PICTURE, PlayerHandler::APPLY_BLANK_PROFILE_PICTURE,
                                   PlayerHandler::HIDE_SELF, PlayerHandler::SHOW_SELF,
                                   PlayerHandler::CHANGE_AVATAR_HAND}) {
            // The method name is captured by value because the loop variable is gone by the time a
            // call comes in.
            networked->RegisterCall(method, *this, [this, method](const net::ValueArray& args, const net::CallInfo&) {
                const std::string owner = OwnerNickname(*Object().GetComponent<net::NetworkedObject>());
                std::string line =
                    fmt::format("{} {} {}", GetDevice().Profile().Name, NicknameDisplayName(owner), method);
                // Three arguments are a picture, of which just the size is written down; one is a
                // hand index. Each value is tested before it is read, so arguments of another kind
                // leave the line without them. A picture of 16 by 8 gives " 16x8".
                if (args.size() == 3 && args[0].AsInt() && args[1].AsInt()) {
                    line += fmt::format(" {}x{}", *args[0].AsInt(), *args[1].AsInt());
                } else if (args.size() == 1 && args[0].AsInt()) {
                    line += fmt::format(" {}", *args[0].AsInt());
                }
                Record->push_back(line);
            });
        }
    }
};

// The red value depends on the column and the green one on the row, so swapped or shifted pixels
// show up in a comparison. At 16 by 8 the largest values are 15 * 13 = 195 and 7 * 29 = 203, which
// still fit a byte; wider or higher images wrap around.
std::shared_ptr<const engine::Image> Gradient(int width, int height) {
    engine::Image image = engine::Image::Filled(width, height, {0, 0, 0, 255});
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.SetPixel(x, y, {static_cast<std::uint8_t>(x * 13), static_cast<std::uint8_t>(y * 29), 77, 255});
        }
    }
    return std::make_shared<const engine::Image>(std::move(image));
}

// Noise does not compress: its PNG is about as large as its pixels.
std::shared_ptr<const engine::Image> Noise(int side) {
    engine::Image image = engine::Image::Filled(side, side, {0, 0, 0, 255});
    std::uint32_t state = 12345;
    for (std::uint8_t& byte : image.Pixels) {
        // The unsigned state wraps by definition, and the fixed start gives the same bytes on each
        // run. The top byte is used because the low bits of such a generator repeat after short
        // periods.
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return std::make_shared<const engine::Image>(std::move(image));
}

// The picture and its flag are set together. The tests do this before the owner spawns, since the
// picture is sent out with the new player.
void GivePicture(engine::Device& device, std::shared_ptr<const engine::Image> picture) {
    PlayerData::Of(device).ProfilePicture = std::move(picture);
    PlayerData::Of(device).HasProfilePicture = true;
}

// One frame with the key down and one with it up, so that a following press of the same key counts
// as new. Both frames advance the whole simulated network.
void PressKey(RoomPeers& room, engine::Device& device, engine::Key key) {
    device.Service<engine::Input>().PressKey(key);
    room.Net.Frame();
    device.Service<engine::Input>().ReleaseKey(key);
    room.Net.Frame();
}

// Ann on `a` and Bob on `b` in the room, each with a player of their own.
bool EnterAndSpawnAnnAndBob(RoomPeers& room, engine::Device& a, engine::Device& b) {
    // Both peers are in the room before the first player spawns. The chain stops at the first step
    // that fails and returns false.
    return room.Enter(a, "Ann_000") && room.Enter(b, "Bob_000") && room.Spawn(a) && room.Spawn(b);
}

// The face's parent is off: showing the player switches renderers back on,
// but a blank face stays out of sight.
bool IsFaceBlank(const PlayerHandler& player) {
    return !player._playerFace->Parent()->ActiveSelf();
}

TEST(PlayerHandlerTest, LaterJoinerGetsPictureBlankFaceVisibilityAndHandInOrder) {
    // Declared before the room so that it is destroyed after it; the recorders keep a pointer to
    // it as long as the devices live.
    std::vector<std::string> record;
    RoomPeers room;
    auto recordCalls = [&record](engine::SceneObject& player) {
        player.AddComponent<CallRecorder>()->Record = &record;
    };
    engine::Device& a = room.Add("A", recordCalls);
    engine::Device& b = room.Add("B", recordCalls);
    engine::Device& c = room.Add("C", recordCalls);
    const auto picture = Gradient(16, 8);
    GivePicture(a, picture);
    ASSERT_TRUE(EnterAndSpawnAnnAndBob(room, a, b));
    auto ann = ExperienceManager::Instance(a)->LocalPlayer();
    EXPECT_EQ(ann->_playerFace->GetComponent<engine::Renderer>()->SharedMaterial()->MainTexture, picture);

    // Hours of H and R, and hand changes: the room keeps the last of each.
    for (int i = 0; i < 5; ++i) {
        // Each round leaves the player shown, so the extra H after the loop decides the final
        // state: hidden.
        PressKey(room, a, engine::Key::H);
        PressKey(room, a, engine::Key::R);
    }
    PressKey(room, a, engine::Key::H);
    ann->ShowHand(2);
    ann->ShowHand(1);
    room.Net.RunSeconds(0.3);
    EXPECT_TRUE(IsHidden(*ann)) << "hidden on the owner's device too";
    EXPECT_TRUE(IsHidden(*RoomPeers::PlayerOwnedBy(b, RoomPeers::PeerOf(a))));

    // Drops what was recorded so far, so that what follows is what the room replays for the
    // newcomer.
    record.clear();
    ASSERT_TRUE(room.Enter(c, "Cid_000"));
    std::vector<std::string> onC;
    for (const std::string& line : record) {
        // The devices write to the same record, so the lines of C are picked out by the device
        // name in front.
        if (line.rfind("C ", 0) == 0) {
            onC.push_back(line);
        }
    }
    // Of eleven visibility calls and two hand changes, one each is left: the last H and hand 1.
    // The picture decisions of both players come before them.
    EXPECT_THAT(onC, ElementsAre("C Ann ApplyProfilePicture 16x8", "C Bob ApplyBlankProfilePicture",
                                 "C Ann RPC_HideSelf", "C Ann ChangeAvatarHand 1"));

    auto annOnC = RoomPeers::PlayerOwnedBy(c, RoomPeers::PeerOf(a));
    auto bobOnC = RoomPeers::PlayerOwnedBy(c, RoomPeers::PeerOf(b));
    ASSERT_TRUE(annOnC && bobOnC);
    ASSERT_TRUE(annOnC->ProfilePicture());
    EXPECT_EQ(annOnC->ProfilePicture()->Width, 16);
    EXPECT_EQ(annOnC->ProfilePicture()->Height, 8);
    EXPECT_EQ(annOnC->ProfilePicture()->Pixels, picture->Pixels);
    EXPECT_EQ(annOnC->_playerFace->GetComponent<engine::Renderer>()->SharedMaterial()->MainTexture,
              annOnC->ProfilePicture());
    EXPECT_TRUE(IsFaceBlank(*bobOnC));
    EXPECT_FALSE(bobOnC->ProfilePicture());
    // The replayed hand change must also take effect: pose 1 is on and pose 2, which it replaced,
    // is off.
    EXPECT_TRUE(annOnC->_handHolder->Child(1)->ActiveSelf());
    EXPECT_FALSE(annOnC->_handHolder->Child(2)->ActiveSelf());

    // C's own spawn shows everyone it knows, except the avatar its owner hid.
    ASSERT_TRUE(room.Spawn(c));
    room.Net.RunSeconds(0.3);
    EXPECT_TRUE(IsDrawn(*bobOnC));
    // Spawning shows the others, but must not override Ann's own decision to hide; her R below is
    // what brings her back.
    EXPECT_TRUE(IsHidden(*annOnC));
    PressKey(room, a, engine::Key::R);
    room.Net.RunSeconds(0.1);
    EXPECT_TRUE(IsDrawn(*annOnC));
    EXPECT_TRUE(IsDrawn(*ann));
}

// H hides the local player and R shows it again, on every device, but only on
// a desktop in PC mode: a phone's keyboard must not hide its user.
TEST(PlayerHandlerTest, HAndRHideAndShowTheLocalPlayerOnlyInPCMode) {
    struct Case {
        const char* Name;
        int Mode;
        bool Hides;
    };
    const Case cases[] = {
        {"AR mode", ARModeManager::AR_MODE, false},
        {"screen mode", ARModeManager::SCREEN_MODE, false},
        {"PC mode", ARModeManager::PC_MODE, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new room for each mode keeps the buffered calls and visibility of one case out of the
        // next.
        RoomPeers room;
        engine::Device& a = room.Add("A");
        engine::Device& b = room.Add("B");
        ASSERT_TRUE(EnterAndSpawnAnnAndBob(room, a, b));
        // Sets the mode on Ann's device alone, and after her player has spawned. Bob's copy then
        // follows because of what her device sends.
        testing::ViewMode mode(a, c.Mode);
        room.Net.RunSeconds(0.3);
        auto ann = ExperienceManager::Instance(a)->LocalPlayer();
        auto annOnB = RoomPeers::PlayerOwnedBy(b, RoomPeers::PeerOf(a));
        ASSERT_TRUE(ann && annOnB);
        // Both copies must be drawn before H is pressed, or a player that was hidden from the
        // start would pass as hidden by the key.
        ASSERT_TRUE(IsDrawn(*ann) && IsDrawn(*annOnB));

        PressKey(room, a, engine::Key::H);
        room.Net.RunSeconds(0.3);
        EXPECT_EQ(IsHidden(*ann), c.Hides);
        EXPECT_EQ(IsHidden(*annOnB), c.Hides);
        PressKey(room, a, engine::Key::R);
        room.Net.RunSeconds(0.3);
        EXPECT_TRUE(IsDrawn(*ann));
        EXPECT_TRUE(IsDrawn(*annOnB));
    }
}

// A picture too large to send would leave the peers with no face decision at
// all; they get the blank face instead.
TEST(PlayerHandlerTest, PictureThatCannotBeSentFallsBackToTheBlankFace) {
    RoomPeers room;
    engine::Device& a = room.Add("A");
    engine::Device& b = room.Add("B");
    engine::LogCapture log(a.GetLog());
    // At four bytes a pixel, 600 by 600 makes 1440000 bytes, and noise stays about that large as a
    // PNG.
    GivePicture(a, Noise(600));
    ASSERT_TRUE(room.Enter(a, "Ann_000"));
    ASSERT_TRUE(room.Enter(b, "Bob_000"));
    ASSERT_TRUE(room.Spawn(a));
    // Looked up anew at each use, since Bob's copy does not exist until the spawn has reached him.
    auto annOnB = [&] { return RoomPeers::PlayerOwnedBy(b, RoomPeers::PeerOf(a)); };
    ASSERT_TRUE(room.Net.RunUntil([&] { return annOnB() && IsFaceBlank(*annOnB()); }));
    EXPECT_FALSE(annOnB()->ProfilePicture());
    // The owner's own device falls back as well, so Ann sees the same face as her peers.
    EXPECT_TRUE(IsFaceBlank(*ExperienceManager::Instance(a)->LocalPlayer()));
    bool warned = false;
    for (const auto& line : log.Lines()) {
        // The search is limited to position 0, so the text must begin with these words; what
        // follows them is left open.
        warned |= line.Level == engine::LogLevel::Warning && line.Text.rfind("Profile picture not sent", 0) == 0;
    }
    EXPECT_TRUE(warned);
}

TEST(PlayerHandlerTest, CallsFromAnyoneButTheOwnerAreDropped) {
    RoomPeers room;
    engine::Device& a = room.Add("A");
    engine::Device& b = room.Add("B");
    ASSERT_TRUE(EnterAndSpawnAnnAndBob(room, a, b));
    room.Net.RunSeconds(0.3);
    auto ann = ExperienceManager::Instance(a)->LocalPlayer();
    auto annOnB = RoomPeers::PlayerOwnedBy(b, RoomPeers::PeerOf(a));
    ASSERT_TRUE(IsDrawn(*annOnB));
    engine::LogCapture logA(a.GetLog());

    auto networked = annOnB->Object().GetComponent<net::NetworkedObject>();
    // Calls through the networked object directly, which skips the owner check in HideSelf. The
    // send itself succeeds; it is the receiving side that has to drop the call.
    ASSERT_TRUE(networked->Call(PlayerHandler::HIDE_SELF, net::CallTarget::All));
    net::ValueArray hand;
    hand.emplace_back(std::int32_t{0});
    ASSERT_TRUE(networked->Call(PlayerHandler::CHANGE_AVATAR_HAND, net::CallTarget::All, std::move(hand)));
    annOnB->HideSelf();  // not the owner: nothing is sent
    room.Net.RunSeconds(0.3);

    // Both devices are checked because the call went to all, the sender included.
    EXPECT_TRUE(IsDrawn(*ann));
    EXPECT_TRUE(IsDrawn(*annOnB));
    EXPECT_FALSE(ann->_handHolder->Child(0)->ActiveSelf());
    EXPECT_FALSE(annOnB->_handHolder->Child(0)->ActiveSelf());
    // The message names the player and the peer that sent the call, here Bob's number as the room
    // gave it.
    EXPECT_TRUE(logA.ContainsAt(engine::LogLevel::Warning,
                                fmt::format("Call \"RPC_HideSelf\" on player \"{}\" from peer {} dropped: only "
                                            "its owner may send it",
                                            ann->Object().Name(), RoomPeers::PeerOf(b))));
}

// Label is the nickname up to its first underscore; Expected is worked out from the whole nickname
// and may hold components below 0.
struct PlayerColorCase {
    const char* Nickname;
    const char* Label;
    engine::Vector4 Expected;
};

// The colour follows the owner's whole nickname; the name label shows its
// first piece literally; every part that takes the colour gets it, the hand
// poses that are off included.
TEST(PlayerHandlerTest, EachPeerColoursAndNamesOtherPlayersFromTheirNicknames) {
    // "bobby_01" starts with code 98 and has 8 units: hue 2 / 26 * 0.8 = 0.0615, saturation 0.633.
    // The long name starts with 97 and has 38 units: saturation 1.133, so its blue is 0.99 * (1 -
    // 1.133), about -0.132. The values named F are the fractions within the first hue sector.
    const float v = 0.99f;
    const float bobbyS = 8.0f / 60.0f + 0.5f;
    const float bobbyF = 6.0f * (2.0f / 26.0f * 0.8f);
    const float longS = 38.0f / 60.0f + 0.5f;
    const float longF = 6.0f * (1.0f / 26.0f * 0.8f);
    const PlayerColorCase cases[] = {
        {"bobby_01", "bobby", {v, v * (1 - bobbyS * (1 - bobbyF)), v * (1 - bobbyS), 1}},
        {"1abc_000", "1abc", {0, 0, 0, 1}},  // a digit first: hue below -1/6, black
        {"abcdefghijklmnopqrstuvwxyzabcdefgh_000", "abcdefghijklmnopqrstuvwxyzabcdefgh",
         {v, v * (1 - longS * (1 - longF)), v * (1 - longS), 1}},  // saturation above 1: blue below 0
        {"", "", {v, v * 0.5f, v * 0.5f, 1}},                      // empty: hue 0, saturation 0.5
        // "<" first: hue (60 - 96) / 26 * 0.8 below -1/6, black; the tag shows as text.
        {"<color=#00000000>Ann_012", "<color=#00000000>Ann", {0, 0, 0, 1}},
    };
    RoomPeers room;
    // Every device before the first frame: the network runs on one clock.
    engine::Device& observer = room.Add("O");
    std::vector<engine::Device*> peers;
    // The device order matches the order of the cases, so index i finds both the peer and what is
    // expected of it.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        peers.push_back(&room.Add(fmt::format("P{}", i)));
    }
    ASSERT_TRUE(room.Enter(observer, "obs_000"));
    for (std::size_t i = 0; i < peers.size(); ++i) {
        ASSERT_TRUE(room.Enter(*peers[i], cases[i].Nickname));
        ASSERT_TRUE(room.Spawn(*peers[i]));
    }
    room.Net.RunSeconds(0.2);

    for (std::size_t i = 0; i < peers.size(); ++i) {
        const PlayerColorCase& c = cases[i];
        SCOPED_TRACE(c.Nickname);
        auto player = RoomPeers::PlayerOwnedBy(observer, RoomPeers::PeerOf(*peers[i]));
        ASSERT_TRUE(player);
        const engine::Vector4 color = player->PlayerColor();
        // Alpha is compared too, so it has to be 1 even for the black colours.
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(color[k], c.Expected[k], 1e-5f);
        }
        EXPECT_EQ(player->_playerName->Text, c.Label);
        EXPECT_FALSE(player->_playerName->RichText);
        EXPECT_EQ(player->_playerName->PlainText(), c.Label) << "tags in a name hide nothing";

        // Inactive parts are included because the hand poses start switched off and would
        // otherwise be skipped, leaving a wrong colour unnoticed until one is shown.
        auto painted = player->Object().GetComponentsInChildren<PlayerColorHandler>(engine::Inactive::Include);
        ASSERT_FALSE(painted.empty());
        for (const auto& part : painted) {
            ASSERT_TRUE(part->MyMaterial()) << part->Object().Name();
            EXPECT_EQ(part->MyMaterial()->Color, color);
        }
        for (std::size_t hand = 0; hand < player->_handHolder->ChildCount(); ++hand) {
            EXPECT_FALSE(player->_handHolder->Child(hand)->ActiveSelf());
        }
    }
    // The last case is the nickname that ends in "_012", so the three components must show options
    // 0, 1 and 2 even with a tag in front of the name.
    auto ann = RoomPeers::PlayerOwnedBy(observer, RoomPeers::PeerOf(*peers.back()));
    auto avatar = ann->Object().GetComponent<PlayerAvatarHandler>();
    EXPECT_EQ(avatar->ChosenOption(0), 0u);
    EXPECT_EQ(avatar->ChosenOption(1), 1u);
    EXPECT_EQ(avatar->ChosenOption(2), 2u);
}

// A joiner during an owner's inactive window, and any peer whose owner names
// itself after its player arrived, must still show the owner's name and
// colour, not those of an empty nickname.
TEST(PlayerHandlerTest, PlayersOfInactiveOrLateNamedOwnersWearTheirNamesAndColours) {
    RoomPeers room;
    engine::Device& a = room.Add("A");
    engine::Device& b = room.Add("B");
    engine::Device& c = room.Add("C");
    ASSERT_TRUE(room.Enter(a, "Ann_000"));
    // Bob enters without a name, so his player first arrives with nothing to show.
    ASSERT_TRUE(room.Enter(b, ""));
    ASSERT_TRUE(room.Spawn(a));
    ASSERT_TRUE(room.Spawn(b));
    const std::int32_t annPeer = RoomPeers::PeerOf(a);
    const std::int32_t bobPeer = RoomPeers::PeerOf(b);
    // The room keeps Ann for its player time-to-live of 3.6 s.
    ASSERT_TRUE(RoomDevices::Service(a).Client().LeaveRoom(true));
    // Half a second lies well within the 3.6 s, so Ann is inactive but still known when the next
    // peer joins.
    room.Net.RunSeconds(0.5);
    ASSERT_TRUE(room.Enter(c, "Cid_000"));
    room.Net.RunSeconds(0.2);
    // The name changes after C already has Bob's player, so label and colour must be refreshed on
    // an existing copy.
    RoomDevices::Service(b).Client().SetNickname("Bob_000");
    room.Net.RunSeconds(0.2);

    struct Expected {
        const char* Owner;
        engine::Device* Viewer;
        std::int32_t Peer;
        const char* Label;
        // Ann by hand: hue 1 / 26 * 0.8 gives the sector fraction 0.1846, and the saturation is
        // 0.6167. Green is then 0.99 * (1 - 0.6167 * 0.8154) = 0.49221 and blue 0.99 * (1 -
        // 0.6167) = 0.37950.
        engine::Vector4 Color;
    };
    // Hue (c - 96) / 26 x 0.8, saturation 7 / 60 + 0.5, value 0.99.
    const Expected cases[] = {
        {"inactive Ann, seen by the joiner", &c, annPeer, "Ann", {0.99f, 0.49221f, 0.37950f, 1}},
        {"late-named Bob, seen by the joiner", &c, bobPeer, "Bob", {0.99f, 0.60491f, 0.37950f, 1}},
    };
    for (const Expected& e : cases) {
        SCOPED_TRACE(e.Owner);
        auto player = RoomPeers::PlayerOwnedBy(*e.Viewer, e.Peer);
        ASSERT_TRUE(player);
        EXPECT_EQ(player->_playerName->Text, e.Label);
        // The tolerance is wider than in the test above because the expected values are rounded to
        // five decimals.
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(player->PlayerColor()[k], e.Color[k], 1e-4f);
        }
        for (const auto& part : player->Object().GetComponentsInChildren<PlayerColorHandler>(
                 engine::Inactive::Include)) {
            ASSERT_TRUE(part->MyMaterial()) << part->Object().Name();
            EXPECT_EQ(part->MyMaterial()->Color, player->PlayerColor());
        }
    }
    // Once the room forgets Ann, so does the joiner, with her player.
    room.Net.RunSeconds(3.5);
    // At least 0.5 + 0.2 + 0.2 + 3.5 = 4.4 s have passed since Ann left, more than the 3.6 s the
    // room keeps her.
    EXPECT_FALSE(RoomPeers::PlayerOwnedBy(c, annPeer));
    EXPECT_EQ(RoomDevices::Service(c).Client().FindPeer(annPeer), nullptr);
}

TEST(PlayerHandlerTest, PosesCrossTheNetworkRelativeToEachPeersReference) {
    RoomPeers room;
    engine::Device& a = room.Add("A");
    engine::Device& b = room.Add("B");
    ASSERT_TRUE(room.Enter(a, "Ann_000"));
    ASSERT_TRUE(room.Enter(b, "Bob_000"));
    RoomScene sceneA = RoomScene::Find(a);
    RoomScene sceneB = RoomScene::Find(b);
    // B placed its room elsewhere and turned it.
    sceneB.Reference->SetPositionAndRotation({10, 0, -2}, engine::math::Euler(0, 90, 0));
    ASSERT_TRUE(room.Spawn(a));
    // Ann's pose is taken from her camera, so moving the camera is what moves her player.
    sceneA.Camera->Object().SetPositionAndRotation({1, 1.5f, 2}, engine::math::Euler(0, 30, 0));

    // The same local point is placed in B's reference frame. The quarter turn about Y takes (1,
    // 1.5, 2) to (2, 1.5, -1), and the offset then gives (12, 1.5, -3). The headings add up to 90
    // + 30 = 120 degrees.
    const engine::Vector3 expectedPosition = sceneB.Reference->TransformPoint({1, 1.5f, 2});
    const engine::Quaternion expectedRotation = sceneB.Reference->Rotation() * engine::math::Euler(0, 30, 0);
    auto annOnB = [&] { return RoomPeers::PlayerOwnedBy(b, RoomPeers::PeerOf(a)); };
    // Sending and smoothing take several frames, so the test waits for the position instead of a
    // fixed time.
    ASSERT_TRUE(room.Net.RunUntil([&] {
        return annOnB() && engine::math::ApproximatelyEqual(annOnB()->Object().Position(), expectedPosition, 1e-4f);
    }));
    EXPECT_TRUE(engine::math::SameRotation(annOnB()->Object().Rotation(), expectedRotation, 0.01f));
}

// One player without a room: it reads whatever stream the test hands it.
class PlayerAloneTest : public ::testing::Test {
protected:
    testing::TestDevice device{"alone"};
    engine::Handle<PlayerHandler> player;

    void SetUp() override {
        scenes::RegisterAvatarPlayerTemplate(*device);
        auto object = device->Templates().Instantiate(scenes::AVATAR_PLAYER_TEMPLATE, engine::Vector3(0.0f),
                                                      engine::math::Identity());
        player = object->GetComponent<PlayerHandler>();
        // One frame runs first, so the player has been through an update before a test touches it.
        device->StepFrame(0.01);
    }

    // The reader is used up before the function returns, while the values it was given still
    // exist.
    void Receive(net::ValueArray values) {
        net::StreamReader reader(values, 2);
        player->OnReadStream(reader);
    }
    // A pose is a position followed by a rotation; the reverse order is among the unusable updates
    // tested further down.
    void ReceivePose(engine::Vector3 position, engine::Quaternion rotation) {
        net::ValueArray values;
        values.emplace_back(position);
        values.emplace_back(rotation);
        Receive(std::move(values));
    }
};

TEST_F(PlayerAloneTest, SmoothingSnapsAtThirtyFramesAndClosesAFractionAtHundredTwenty) {
    struct Case {
        double FramesPerSecond;
        float AfterOne;
        float AfterTwo;
    };
    const engine::Quaternion turned = engine::math::Euler(0, 90, 0);
    // The expected values match a step of 80 times the frame time, capped at 1. At 30 frames a
    // second 80 / 30 exceeds 1, so one frame arrives. At 120 it covers 2 / 3 and leaves 1 / 3; the
    // second frame leaves 1 / 9, so x is about 0.889.
    for (const Case& c : {Case{30, 1.0f, 1.0f}, Case{120, 80.0f / 120.0f, 1.0f - (40.0f / 120.0f) * (40.0f / 120.0f)}}) {
        SCOPED_TRACE(c.FramesPerSecond);
        // Puts the player back at the origin; otherwise the second case would start where the
        // first one ended.
        player->Object().SetPositionAndRotation(engine::Vector3(0.0f), engine::math::Identity());
        ReceivePose({1, 0, 0}, turned);
        device->StepFrame(1.0 / c.FramesPerSecond);
        EXPECT_NEAR(player->Object().Position().x, c.AfterOne, 1e-5f);
        device->StepFrame(1.0 / c.FramesPerSecond);
        EXPECT_NEAR(player->Object().Position().x, c.AfterTwo, 1e-5f);
        if (c.AfterOne == 1.0f) {
            EXPECT_TRUE(engine::math::SameRotation(player->Object().Rotation(), turned));
        } else {
            // After two frames at the higher rate the rotation must still be on its way, which
            // shows that it is smoothed like the position.
            EXPECT_GT(engine::math::Angle(player->Object().Rotation(), turned), 1.0f);
        }
    }
}

TEST_F(PlayerAloneTest, BadPosesAreIgnoredAndNeverStickInTheSmoothing) {
    engine::LogCapture log(device->GetLog());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const engine::Quaternion turned = engine::math::Euler(0, 45, 0);
    // A good pose comes first, so the bad ones have a target they could spoil: NaN in the
    // smoothing would stay there for good.
    ReceivePose({1, 2, 3}, turned);
    ReceivePose({nan, 0, 0}, engine::math::Identity());
    ReceivePose({0, inf, 0}, engine::math::Identity());
    ReceivePose({4, 4, 4}, engine::Quaternion(0, 0, 0, 0));
    ReceivePose({4, 4, 4}, engine::Quaternion(nan, 0, 0, 0));
    net::ValueArray wrongKinds;
    wrongKinds.emplace_back(std::string("up"));
    Receive(std::move(wrongKinds));
    EXPECT_EQ(player->TargetPosition(), engine::Vector3(1, 2, 3));
    // At 30 frames a second one step reaches the target, so exact equality is possible here.
    device->StepFrames(3, 1.0 / 30.0);
    EXPECT_EQ(player->Object().Position(), engine::Vector3(1, 2, 3));
    EXPECT_TRUE(engine::math::SameRotation(player->Object().Rotation(), turned));

    // A rotation that is merely not of unit length is usable.
    ReceivePose({0, 0, 0}, engine::Quaternion(2, 0, 0, 0));
    // Scaled to unit length, (2, 0, 0, 0) is the identity, so one snapping frame has to undo the
    // turn of 45 degrees.
    device->StepFrame(1.0 / 30.0);
    EXPECT_TRUE(engine::math::SameRotation(player->Object().Rotation(), engine::math::Identity()));
    std::size_t warnings = 0;
    // Five unusable updates were sent, and the first of them was not finite, which is why this
    // wording is the one to look for.
    for (const std::string& line : log.Texts()) {
        warnings += line.find("received a pose that is not finite") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(warnings, 1u) << "one line, not one per update";
}

// Whatever makes an update unusable, a player that receives only such
// updates says so once and keeps its pose.
TEST_F(PlayerAloneTest, EachPlayerWarnsOnceOfUnusableUpdatesOfAnyKind) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* Name;
        net::ValueArray Update;
    };
    // Packs its arguments into an array in the order given; without arguments it returns an empty
    // one, which serves as the update that holds nothing.
    auto values = [](auto... items) {
        net::ValueArray array;
        (array.emplace_back(items), ...);
        return array;
    };
    const Case cases[] = {
        {"a text", values(std::string("up"))},
        {"a position without a rotation", values(engine::Vector3(1, 2, 3))},
        {"the rotation first", values(engine::math::Identity(), engine::Vector3(1, 2, 3))},
        {"nothing", values()},
        {"not finite", values(engine::Vector3(nan, 0, 0), engine::math::Identity())},
        {"no rotation", values(engine::Vector3(1, 2, 3), engine::Quaternion(0, 0, 0, 0))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new player for each case, because the warning comes once per player and an earlier
        // case would use it up.
        auto object = device->Templates().Instantiate(
            scenes::AVATAR_PLAYER_TEMPLATE, engine::Vector3(0.0f), engine::math::Identity());
        engine::Handle<PlayerHandler> fresh = object->GetComponent<PlayerHandler>();
        device->StepFrame(0.01);
        engine::LogCapture log(device->GetLog());
        for (int i = 0; i < 3; ++i) {
            // The update is read three times, each time by a new reader that starts at the first
            // value, so a warning per update would be counted as 3.
            net::StreamReader reader(c.Update, 2);
            fresh->OnReadStream(reader);
        }
        std::size_t warnings = 0;
        for (const std::string& line : log.Texts()) {
            // The shorter phrase fits the warnings for the various kinds of bad update, and the
            // player's name must appear in the same line.
            warnings += line.find("received a pose") != std::string::npos &&
                        line.find(fresh->Object().Name()) != std::string::npos;
        }
        EXPECT_EQ(warnings, 1u);
        // No usable pose was ever received, so the target is still the origin, where the player
        // was created.
        EXPECT_EQ(fresh->TargetPosition(), engine::Vector3(0.0f));
    }
}

TEST_F(PlayerAloneTest, ReceivedPictureTakesTheFilesSizeAndBadBytesABlankOfAnAnnouncedSizeWithinLimits) {
    auto png = engine::EncodePng(*Gradient(16, 8));
    ASSERT_TRUE(png);
    // A valid PNG that is too wide. Together with its true announced size it shows that the limit
    // applies to readable files and not just to the blank fallback.
    auto oversized = engine::EncodePng(engine::Image::Filled(2000, 4, {1, 2, 3, 255}));
    ASSERT_TRUE(oversized);
    const net::Bytes garbage{1, 2, 3, 4, 5};
    struct Case {
        const char* Name;
        int Width;
        int Height;
        net::Bytes Bytes;
        int ExpectedWidth;  // 0: no picture, the face stays blank
        int ExpectedHeight;
    };
    const Case cases[] = {
        {"the file's own size wins", 1, 1, png.Value(), 16, 8},
        {"bad bytes: blank of the announced size", 32, 24, garbage, 32, 24},
        {"bad bytes, huge announced size", 100000, 100000, garbage, 0, 0},
        {"bad bytes, no size", 0, 5, garbage, 0, 0},
        {"bad bytes, negative size", -3, 4, garbage, 0, 0},
        {"a file larger than the limits", 2000, 4, oversized.Value(), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case gets a new player, so a picture from the case before cannot pass for the
        // result of this one.
        player = device->Templates()
                     .Instantiate(scenes::AVATAR_PLAYER_TEMPLATE, engine::Vector3(0.0f), engine::math::Identity())
                     ->GetComponent<PlayerHandler>();
        // Called directly, without a network. With 1 by 1 announced for a file of 16 by 8 the
        // file's size is used; the announced size matters when the bytes cannot be decoded, as
        // with 32 by 24.
        player->ApplyProfilePicture(c.Width, c.Height, c.Bytes);
        auto face = player->_playerFace->GetComponent<engine::Renderer>();
        if (c.ExpectedWidth == 0) {
            EXPECT_FALSE(player->ProfilePicture());
            EXPECT_TRUE(IsFaceBlank(*player));
            // There is no picture to inspect in these cases, and the checks below would read
            // through an empty pointer.
            continue;
        }
        ASSERT_TRUE(player->ProfilePicture());
        EXPECT_EQ(player->ProfilePicture()->Width, c.ExpectedWidth);
        EXPECT_EQ(player->ProfilePicture()->Height, c.ExpectedHeight);
        EXPECT_EQ(face->SharedMaterial()->MainTexture, player->ProfilePicture());
        EXPECT_TRUE(player->_playerFace->Parent()->ActiveSelf());
    }
}

TEST_F(PlayerAloneTest, HandPosesShowOneAtATimeAndTheRestingHandsFillIn) {
    auto avatar = player->Object().GetComponent<PlayerAvatarHandler>();
    struct Case {
        int Index;
        int Shown;  // child of the hand holder shown, -1 for none
        bool RestingRight;
        bool RestingLeft;
    };
    // The cases run in sequence on one player, so each must also clear the pose before it. Poses 0
    // and 1 take the place of the resting right hand and pose 2 that of the left. Index 3 is past
    // the last pose and, like the negative ones, leaves both resting hands showing.
    for (const Case& c : {Case{0, 0, false, true}, Case{1, 1, false, true}, Case{2, 2, true, false},
                          Case{-1, -1, true, true}, Case{3, -1, true, true}, Case{1, 1, false, true},
                          Case{-7, -1, true, true}}) {
        SCOPED_TRACE(c.Index);
        player->ChangeAvatarHand(c.Index);
        // The frame lets per-frame updates run before the poses and the resting hands are checked
        // together.
        device->StepFrame(0.01);
        for (std::size_t i = 0; i < player->_handHolder->ChildCount(); ++i) {
            EXPECT_EQ(player->_handHolder->Child(i)->ActiveSelf(), static_cast<int>(i) == c.Shown) << i;
        }
        EXPECT_EQ(avatar->_staticRightHand->ActiveSelf(), c.RestingRight);
        EXPECT_EQ(avatar->_staticLeftHand->ActiveSelf(), c.RestingLeft);
    }
}

}  // namespace
}  // namespace vellumbra
