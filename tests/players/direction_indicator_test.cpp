#include "players/direction_indicator.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "scenes/room_scene_parts.hpp"
#include "session/room_test_scene.hpp"

namespace vellumbra {
namespace {

using engine::Vector2;
using engine::Vector3;
using testing::RoomDevices;
using testing::RoomPeers;

const Vector2 SCREEN(1280.0f, 720.0f);

struct PlacementCase {
    const char* Name;
    Vector3 CameraSpace;
    float Border;
    Vector2 Expected;
};

// Pushed out to the screen's border along the direction seen from the camera,
// then kept `Border` from the edges; no sideways offset at all goes to the
// bottom centre instead of NaN.
TEST(DirectionIndicatorPlacementTest, BadgesGoToTheBorderInThePlayersDirection) {
    const float offRight = (0.5f / 10.0f + 1.0f) * 0.5f * 720.0f;
    for (const PlacementCase& c : {
             PlacementCase{
                 "straight ahead beyond the right edge", {10, 0.5f, 1}, 56, {1224, offRight}},
             PlacementCase{"below and to the left", {-1, -3, 2}, 56, {(1 - 1.0f / 3) * 640, 56}},
             PlacementCase{"behind, up and to the right", {2, 2, -4}, 80, {1200, 640}},
             PlacementCase{"straight behind", {0, 0, -5}, 80, {640, 80}},
             PlacementCase{"at the camera", {0, 0, 0}, 80, {640, 80}},
             PlacementCase{"straight ahead", {0, 0, 7}, 56, {640, 56}},
         }) {
        SCOPED_TRACE(c.Name);
        const Vector2 at = DirectionIndicator::BadgePosition(c.CameraSpace, SCREEN, c.Border);
        EXPECT_NEAR(at.x, c.Expected.x, 1e-3f);
        EXPECT_NEAR(at.y, c.Expected.y, 1e-3f);
    }
}

TEST(DirectionIndicatorPlacementTest, ABadgeOf120PixelsNeverComesCloserThan80ToAnEdge) {
    const float border = 120.0f / 1.5f;
    for (int degrees = 0; degrees < 360; degrees += 5) {
        const float radians = static_cast<float>(degrees) * engine::math::DEG2RAD;
        for (float depth : {-3.0f, 0.0f, 3.0f}) {
            const Vector2 at = DirectionIndicator::BadgePosition(
                {std::cos(radians), std::sin(radians), depth}, SCREEN, border);
            ASSERT_TRUE(std::isfinite(at.x) && std::isfinite(at.y)) << degrees;
            EXPECT_GE(std::min({at.x, at.y, SCREEN.x - at.x, SCREEN.y - at.y}), border) << degrees;
        }
    }
}

// The camera at the origin looking along +Z with a field of view of 60
// degrees; a player is out of view beyond an edge or turned away by more.
TEST(DirectionIndicatorPlacementTest, PlayersBeyondAnEdgeOrBehindAreOutside) {
    testing::TestDevice device;
    auto camera = device->GetWorld().CreateObject("Main Camera")->AddComponent<engine::Camera>();
    struct Case {
        const char* Name;
        Vector3 Player;
        bool Outside;
    };
    for (const Case& c :
         {Case{"in view", {0.5f, 0.2f, 4}, false}, Case{"beyond the right edge", {10, 0, 1}, true},
          Case{"above the top edge", {0, 8, 2}, true}, Case{"straight behind", {0, 0, -5}, true},
          Case{"behind, low", {0.2f, -0.2f, -3}, true}, Case{"straight above", {0, 5, 0}, true}}) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(DirectionIndicator::IsOutside(*camera, c.Player), c.Outside);
    }
}

// The room of the tests with the room's badge holder on every device, there
// before the players already in the room arrive.
class IndicatorRoomTest : public ::testing::Test {
protected:
    engine::Device& Add(const std::string& name) {
        engine::Device& device = room.Add(name);
        device.Scenes().SceneLoaded.Subscribe([&device](int index) {
            if (index == 1) {
                auto canvas = device.GetWorld().CreateObject("Canvas");
                scenes::BuildIndicatorHolder(device.GetWorld(), *canvas);
            }
        });
        return device;
    }

    // The indicator on `viewer` for the player of `owner`.
    static engine::Handle<DirectionIndicator> IndicatorFor(engine::Device& viewer,
                                                           engine::Device& owner) {
        auto player = RoomPeers::PlayerOwnedBy(viewer, RoomPeers::PeerOf(owner));
        return player ? player->Object().GetComponent<DirectionIndicator>()
                      : engine::Handle<DirectionIndicator>();
    }

    static engine::SceneObject& Camera(engine::Device& device) {
        return engine::Camera::Main(device)->Object();
    }

    static std::size_t BadgeCount(engine::Device& device) {
        return DirectionIndicatorManager::Instance(device)->DirectionIndicatorsHolder->ChildCount();
    }

    RoomPeers room;
};

TEST_F(IndicatorRoomTest,
       BadgesTakeTheirPlayersPictureAndColourAndASameNamedLeaverTakesOnlyItsOwn) {
    engine::Device& a = Add("A");
    engine::Device& b = Add("B");
    engine::Device& c = Add("C");
    PlayerData::Of(a).ProfilePicture =
        std::make_shared<const engine::Image>(engine::Image::Filled(8, 8, {200, 40, 40, 255}));
    PlayerData::Of(a).HasProfilePicture = true;
    // Two players named alike: Ann with a picture, and another Ann without.
    for (auto [device, nickname] :
         {std::pair{&a, "Ann_000"}, std::pair{&b, "Bob_000"}, std::pair{&c, "Ann_000"}}) {
        ASSERT_TRUE(room.Enter(*device, nickname));
    }
    for (engine::Device* device : {&a, &b, &c}) {
        ASSERT_TRUE(room.Spawn(*device));
    }
    // Ann stands to Bob's right beyond the screen's edge and 0.5 m above his
    // eyes; the other Ann straight behind him.
    Camera(a).SetPosition({10, 0.5f, 1});
    Camera(c).SetPosition({0, 0, -5});
    room.Net.RunSeconds(1.0);

    EXPECT_FALSE(
        ExperienceManager::Instance(b)->LocalPlayer()->Object().GetComponent<DirectionIndicator>())
        << "no badge for one's own player";
    EXPECT_EQ(BadgeCount(b), 2u);
    auto ann = IndicatorFor(b, a);
    auto otherAnn = IndicatorFor(b, c);
    ASSERT_TRUE(ann && otherAnn);
    auto annOnB = RoomPeers::PlayerOwnedBy(b, RoomPeers::PeerOf(a));
    EXPECT_EQ(ann->MainImage()->Picture, annOnB->ProfilePicture());
    EXPECT_EQ(ann->BorderImage()->Color, annOnB->PlayerColor());
    auto neutral = b.Assets().Get<engine::Image>(scenes::BADGE_FACE_SPRITE);
    EXPECT_EQ(otherAnn->MainImage()->Picture, neutral)
        << "a blank face keeps the template's picture";
    EXPECT_NE(otherAnn->BorderImage()->Color,
              RoomPeers::PlayerOwnedBy(b, RoomPeers::PeerOf(c))->PlayerColor());

    ASSERT_TRUE(ann->Badge()->ActiveSelf());
    ASSERT_TRUE(otherAnn->Badge()->ActiveSelf());
    const Vector2 annAt = ann->Badge()->GetComponent<engine::RectElement>()->WorldRect().Center();
    EXPECT_NEAR(annAt.x, 1280.0f - ann->Border(), 0.5f);
    EXPECT_NEAR(annAt.y, (0.5f / 10.0f + 1.0f) * 360.0f, 1.0f);
    const Vector2 behindAt =
        otherAnn->Badge()->GetComponent<engine::RectElement>()->WorldRect().Center();
    EXPECT_NEAR(behindAt.x, 640.0f, 0.5f);
    EXPECT_NEAR(behindAt.y, otherAnn->Border(), 0.5f);

    // Bob turns to the first Ann: her badge hides while she is in view.
    Camera(b).LookAt(Camera(a).Position());
    room.Net.Run(2);
    EXPECT_FALSE(ann->Badge()->ActiveSelf());

    // The Ann without a picture leaves: only her badge goes.
    engine::LogCapture log(b.GetLog());
    ASSERT_TRUE(RoomDevices::Service(c).Client().LeaveRoom(false));
    room.Net.RunSeconds(0.5);
    EXPECT_TRUE(ann->Badge());
    EXPECT_EQ(BadgeCount(b), 1u);
    EXPECT_TRUE(log.ContainsAt(engine::LogLevel::Info, "Other Player Left Room - Ann_000"));

    ASSERT_TRUE(RoomDevices::Service(a).Client().LeaveRoom(false));
    room.Net.RunSeconds(0.5);
    EXPECT_EQ(BadgeCount(b), 0u);
}

// A later joiner gets badges for the players already there, with their
// pictures once the buffered calls arrive; a peer that the room never had
// leaving changes nothing; a badge goes with its indicator.
TEST_F(IndicatorRoomTest, ALaterJoinerGetsBadgesForThePlayersAlreadyThere) {
    engine::Device& a = Add("A");
    engine::Device& b = Add("B");
    PlayerData::Of(a).ProfilePicture =
        std::make_shared<const engine::Image>(engine::Image::Filled(4, 4, {10, 200, 40, 255}));
    PlayerData::Of(a).HasProfilePicture = true;
    ASSERT_TRUE(room.Enter(a, "Ann_000"));
    ASSERT_TRUE(room.Spawn(a));
    Camera(a).SetPosition({0, 0, -4});
    room.Net.RunSeconds(0.5);

    ASSERT_TRUE(room.Enter(b, "Bob_000"));
    ASSERT_TRUE(room.Spawn(b));
    room.Net.RunSeconds(0.5);
    auto ann = IndicatorFor(b, a);
    ASSERT_TRUE(ann && ann->Badge());
    EXPECT_EQ(ann->Badge()->Name(), "Ann_000");
    EXPECT_EQ(ann->MainImage()->Picture,
              RoomPeers::PlayerOwnedBy(b, RoomPeers::PeerOf(a))->ProfilePicture());
    EXPECT_TRUE(ann->Badge()->ActiveSelf());

    static_cast<net::RoomListener&>(*ann).OnPeerLeft(net::PeerInfo{999, "Ann_000"}, false);
    EXPECT_TRUE(ann->Badge());
    EXPECT_EQ(BadgeCount(b), 1u);

    // The badge goes with its indicator.
    ann->Object().Destroy();
    room.Net.Run(1);
    EXPECT_EQ(BadgeCount(b), 0u);
}

}  // namespace
}  // namespace vellumbra
