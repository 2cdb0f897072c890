// The room scene's cues on an AR phone: the printed card anchors the anchor
// marker while it is in view, the hint asks for the card once it is lost, and
// the room itself waits for its own placement.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ar/ar_environment_manager.hpp"
#include "ar/ar_mode_manager.hpp"
#include "ar/custom_image_tracker.hpp"
#include "camera/hand_button_manager.hpp"
#include "platform/xr.hpp"
#include "players/direction_indicator.hpp"
#include "scenes/lobby_controls.hpp"
#include "scenes/room_scene_parts.hpp"
#include "scenes/scenes.hpp"
#include "session/experience_manager.hpp"
#include "support/device_profiles.hpp"
#include "support/room_devices.hpp"

namespace vellumbra {
namespace {

using testing::RoomDevices;

// Goes through three states in order: card not yet seen, card in view, card lost. The marker and
// the hint are checked in each, and the room's position is compared between the first and the
// last.
TEST(RoomCuesTest, TheCardAnchorsTheMarkerInViewAndTheHintAsksForItOnceLost) {
    RoomDevices devices;
    engine::Device& phone = devices.Add("ann", testing::PhoneProfile());
    // Configured before the lobby loads, so that the scenes start on a phone capable of AR; the
    // check of CurrentARMode below confirms the outcome.
    phone.Service<xr::ArDevice>().Configure(xr::ArDeviceConfig::CapablePhone());
    scenes::RegisterScenes(phone);
    phone.Scenes().Load(scenes::LOBBY_SCENE);
    scenes::LobbyControls::FrameRunner run = [&](const std::function<bool()>& condition,
                                                 double maxSeconds) {
        return devices.RunUntil(condition,
                                static_cast<int>(maxSeconds / RoomDevices::FRAME_SECONDS));
    };
    scenes::LobbyControls user(phone);
    ASSERT_TRUE(user.PressStart(run));
    ASSERT_EQ(user.AskForRoom(run, "Ann", "Lab"), "CREATE");
    user.CreateJoinButton()->Click();
    ASSERT_TRUE(run([&] { return user.IsInRoomScene(); }, 10.0));
    devices.RunSeconds(2.0);
    ASSERT_EQ(ARModeManager::Instance(phone)->CurrentARMode, ARModeManager::AR_MODE);

    engine::World& world = phone.GetWorld();
    EXPECT_TRUE(world.FindComponent<HandButtonManager>());
    EXPECT_TRUE(DirectionIndicatorManager::Instance(phone));
    auto tracker = world.FindComponent<CustomImageTrackerOne>();
    // Asserted rather than expected, because the tracker and its marker are dereferenced just
    // below.
    ASSERT_TRUE(tracker && tracker->globalImageObject);
    EXPECT_TRUE(tracker->displayRotation) << "set after the tracker's creation";
    engine::SceneObject& marker = *tracker->globalImageObject;
    engine::SceneObject& hint = *tracker->displayRotationObject;
    EXPECT_FALSE(marker.ActiveSelf());
    // The hint stays off too: it stands for a card that was lost, not for one that has yet to be
    // seen.
    EXPECT_FALSE(hint.ActiveSelf());
    auto room = ExperienceManager::Instance(phone)->ReferenceObject;
    // A copy taken before the card appears, for the comparison at the end.
    const engine::Vector3 roomAt = room->Position();

    // The card on a table 1.2 m ahead, in view of the phone.
    xr::ArPlacedImage card;
    card.ReferenceName = scenes::CARD_IMAGE_NAME;
    // 0.6 below and 1.2 ahead of the origin, which is about 27 degrees under a level view along z.
    card.Position = {0.1f, -0.6f, 1.2f};
    ASSERT_TRUE(phone.Service<xr::ArImageTracking>().ConfigureImages({card}));
    devices.Run(3);
    EXPECT_TRUE(marker.ActiveSelf());
    EXPECT_TRUE(engine::math::ApproximatelyEqual(marker.Position(), card.Position, 1e-4f));
    EXPECT_FALSE(hint.ActiveSelf());

    // The camera turns on the spot by 120 degrees about the vertical. The card lies almost
    // straight along z, so it ends up behind the camera; it stays configured, so only the view has
    // changed.
    phone.Service<xr::ArTracking>().SetCameraPose({0, 0, 0},
                                                  engine::math::Euler(0.0f, 120.0f, 0.0f));
    devices.Run(3);
    EXPECT_FALSE(marker.ActiveSelf());
    EXPECT_TRUE(hint.ActiveSelf());
    auto text = hint.GetComponentInChildren<engine::Label>();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->Text, "Point the camera at the card");

    EXPECT_EQ(room->Position(), roomAt) << "the card never moves the room";
    // Still false after the card was tracked and lost, so seeing the card does not count as
    // placing the room.
    EXPECT_FALSE(ExperienceManager::Instance(phone)->IsPlayerInstantiated())
        << "the room waits for its own placement";
}

}  // namespace
}  // namespace vellumbra
