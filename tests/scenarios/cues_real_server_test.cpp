// Three users over the real server on 127.0.0.1, as new users would: Bob turns
// away from Ann and finds her badge at the right border; Ann's short press on
// HAND raises her hand on Bob's screen and on Cy's, who joins later on an AR
// phone; there Cy's printed card, in view, carries the anchor marker, which
// goes when the card leaves the view.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ar/ar_mode_manager.hpp"
#include "ar/custom_image_tracker.hpp"
#include "camera/hand_button_manager.hpp"
#include "platform/xr.hpp"
#include "players/direction_indicator.hpp"
#include "players/player_handler.hpp"
#include "scenes/lobby_controls.hpp"
#include "scenes/room_scene_parts.hpp"
#include "scenes/scenes.hpp"
#include "session/experience_manager.hpp"
#include "support/device_profiles.hpp"
#include "support/scenes/real_server_devices.hpp"

namespace vellumbra {
namespace {

using LobbyUser = scenes::LobbyControls;

engine::Handle<PlayerHandler> PlayerOf(engine::Device& viewer, engine::Device& owner) {
    const std::int32_t peer = owner.Service<net::RoomService>().Client().LocalPeer();
    for (const auto& player :
         viewer.GetWorld().FindComponents<PlayerHandler>(engine::Inactive::Include)) {
        if (player->Object().GetComponent<net::NetworkedObject>()->Owner() == peer) {
            return player;
        }
    }
    return {};
}

TEST(CuesOverTheRealServer, ABadgeAtTheBorderARaisedHandForLaterJoinersAndTheCardOnAnARPhone) {
    testing::RealServerDevices room;
    ASSERT_NE(room.Port(), 0) << room.ServerError();
    engine::Device& ann = room.Add("Ann");
    engine::Device& bob = room.Add("Bob");
    engine::Device& cy = room.Add("Cy", testing::PhoneProfile());
    cy.Service<xr::ArDevice>().Configure(xr::ArDeviceConfig::CapablePhone());
    ASSERT_TRUE(cy.Service<xr::ArTracking>().ConfigurePlanes(xr::TypicalRoomPlanes()));
    auto enter = [&](engine::Device& device, const std::string& name, const std::string& offered) {
        device.Scenes().Load(scenes::LOBBY_SCENE);
        LobbyUser lobby(device);
        ASSERT_TRUE(lobby.PressStart(room.Runner())) << name;
        ASSERT_EQ(lobby.AskForRoom(room.Runner(), name, "Lab"), offered);
        lobby.CreateJoinButton()->Click();
        ASSERT_TRUE(room.RunUntil([&] { return lobby.IsInRoomScene(); })) << name;
    };
    enter(ann, "Ann", "CREATE");
    enter(bob, "Bob", "JOIN");
    auto ready = [](engine::Device& device, std::size_t others) {
        auto session = ExperienceManager::Instance(device);
        return session && session->IsPlayerInstantiated() &&
               session->OtherPlayers.Count() == others;
    };
    ASSERT_TRUE(room.RunUntil([&] { return ready(ann, 1) && ready(bob, 1); }, 15.0));

    // Both skip the onboarding slides, as users do, unless (on a loaded
    // machine, in real time) the slides have already ended by themselves.
    for (engine::Device* device : {&ann, &bob}) {
        if (auto skip = device->GetWorld().FindObject("Skip Button")) {
            auto button = skip->GetComponent<engine::Button>();
            ASSERT_TRUE(button && button->Click());
        }
    }
    // Ann stands 3 m to Bob's right, 0.2 m higher and 0.5 m ahead of him:
    // where that is in the room, and so in Ann's own placement of it.
    const engine::SceneObject& bobView = engine::Camera::Main(bob)->Object();
    const engine::Vector3 besideBob = bobView.Position() + bobView.Right() * 3.0f +
                                      bobView.Up() * 0.2f + bobView.Forward() * 0.5f;
    const net::NetworkPose inRoom = net::ToReferenceSpace(
        *ExperienceManager::Instance(bob)->ReferenceObject, besideBob, engine::math::Identity());
    const net::NetworkPose forAnn =
        net::FromReferenceSpace(*ExperienceManager::Instance(ann)->ReferenceObject, inRoom);
    ann.GetWorld().FindObject("AR Session Origin")->SetPosition(forAnn.Position);
    room.RunSeconds(1.0);
    auto badge = PlayerOf(bob, ann)->Object().GetComponent<DirectionIndicator>();
    ASSERT_TRUE(badge && badge->Badge());
    EXPECT_TRUE(badge->Badge()->ActiveSelf());
    EXPECT_EQ(badge->Badge()->Name(), ann.Service<net::RoomService>().Client().Nickname());
    auto element = badge->Badge()->GetComponent<engine::RectElement>();
    const engine::Vector2 at = element->WorldRect().Center();
    // At the right border by Ann's height, moved down only as far as DRAW
    // beside that place needs: a badge never covers a control.
    const engine::Vector2 pushed(1280.0f - badge->Border(), (0.2f / 3.0f + 1.0f) * 360.0f);
    const engine::Vector2 expected = DirectionIndicator::ClearOf(
        pushed, element->Size, {1280.0f, 720.0f}, badge->Border(),
        DirectionIndicator::ControlRects(bob, badge->Badge()->Parent()));
    EXPECT_NEAR(at.x, 1280.0f - badge->Border(), 1.0f);
    EXPECT_NEAR(at.y, expected.y, 6.0f);
    EXPECT_LT(at.y, pushed.y);

    // Ann's short press on HAND.
    auto hand = ann.GetWorld().FindComponent<HandButtonManager>();
    ASSERT_TRUE(hand);
    engine::Input& pointer = ann.Service<engine::Input>();
    pointer.MovePointer(
        hand->_mainButton->Object().GetComponent<engine::RectElement>()->WorldRect().Center());
    pointer.PressPointer();
    room.RunSeconds(0.2);
    pointer.ReleasePointer();
    ASSERT_TRUE(room.RunUntil(
        [&] { return PlayerOf(bob, ann)->_handHolder->Child(0)->ActiveSelf(); }, 5.0));

    // Cy joins later on an AR phone and sees the raised hand too.
    enter(cy, "Cy", "JOIN");
    ASSERT_TRUE(room.RunUntil(
        [&] {
            auto annOnCy = PlayerOf(cy, ann);
            return annOnCy && annOnCy->_handHolder->Child(0)->ActiveSelf();
        },
        10.0));
    ASSERT_EQ(ARModeManager::Instance(cy)->CurrentARMode, ARModeManager::AR_MODE);

    // Cy's card lies on the table ahead, in view: the anchor marker stands on it.
    auto tracker = cy.GetWorld().FindComponent<CustomImageTrackerOne>();
    ASSERT_TRUE(tracker && tracker->globalImageObject);
    xr::ArPlacedImage card;
    card.ReferenceName = scenes::CARD_IMAGE_NAME;
    card.Position = {0.2f, -0.649f, 1.4f};
    ASSERT_TRUE(cy.Service<xr::ArImageTracking>().PlaceImage(card));
    ASSERT_TRUE(room.RunUntil([&] { return tracker->globalImageObject->ActiveSelf(); }, 5.0));
    EXPECT_TRUE(engine::math::ApproximatelyEqual(tracker->globalImageObject->Position(),
                                                 card.Position, 1e-4f));
    ASSERT_TRUE(cy.Service<xr::ArImageTracking>().MoveImage(
        scenes::CARD_IMAGE_NAME, {0.2f, -0.649f, -1.4f}, engine::math::Identity()));
    ASSERT_TRUE(room.RunUntil([&] { return !tracker->globalImageObject->ActiveSelf(); }, 5.0));
    EXPECT_TRUE(tracker->displayRotationObject->ActiveSelf()) << "the hint asks for the card";
}

}  // namespace
}  // namespace vellumbra
