// The room scene as the lobby loads it: two desktop users meet in "Lab" over
// the in-process network, each gets a player of their own 1 s after the room is
// set up, and each sees the other's avatar named and coloured after its
// nickname, at the streamed pose relative to the room.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ar/ar_mode_manager.hpp"
#include "players/player_color.hpp"
#include "players/player_handler.hpp"
#include "scenes/lobby_controls.hpp"
#include "scenes/scenes.hpp"
#include "session/experience_manager.hpp"
#include "support/room_devices.hpp"

namespace vellumbra {
namespace {

using LobbyUser = scenes::LobbyControls;
using testing::RoomDevices;

class RoomSceneTest : public ::testing::Test {
protected:
    RoomDevices devices;

    engine::Device& Add(const std::string& name) {
        engine::Device& device = devices.Add(name);
        scenes::RegisterScenes(device);
        device.Scenes().Load(scenes::LOBBY_SCENE);
        return device;
    }
    LobbyUser::FrameRunner Runner() {
        return [this](const std::function<bool()>& condition, double maxSeconds) {
            return devices.RunUntil(condition, static_cast<int>(maxSeconds / RoomDevices::FRAME_SECONDS));
        };
    }
    // Walks the lobby as a user does and presses the offered button.
    void Enter(engine::Device& device, const std::string& name, const std::string& expected) {
        LobbyUser user(device);
        ASSERT_TRUE(user.PressStart(Runner()));
        ASSERT_EQ(user.AskForRoom(Runner(), name, "Lab"), expected);
        user.CreateJoinButton()->Click();
        ASSERT_TRUE(devices.RunUntil([&] { return user.IsInRoomScene(); }));
    }
    static std::vector<engine::Handle<PlayerHandler>> Players(engine::Device& device) {
        return device.GetWorld().FindComponents<PlayerHandler>(engine::Inactive::Include);
    }
};

TEST_F(RoomSceneTest, TwoDesktopUsersSeeEachOthersAvatarNamedColouredAndWhereTheyStand) {
    engine::Device& ann = Add("ann");
    engine::Device& bob = Add("bob");
    Enter(ann, "Ann", "CREATE");
    Enter(bob, "Bob", "JOIN");

    EXPECT_EQ(ARModeManager::Instance(bob)->CurrentARMode, ARModeManager::PC_MODE);
    ASSERT_TRUE(devices.RunUntil([&] { return Players(ann).size() == 2 && Players(bob).size() == 2; }, 500));
    for (engine::Device* device : {&ann, &bob}) {
        auto session = ExperienceManager::Instance(*device);
        ASSERT_TRUE(session && session->IsPlayerInstantiated());
        ASSERT_EQ(session->OtherPlayers.Count(), 1u);
    }

    // Bob walks; Ann sees his avatar follow, named and coloured after "Bob_...".
    auto bobsOwn = ExperienceManager::Instance(bob)->LocalPlayer();
    auto bobOnAnn = ExperienceManager::Instance(ann)->OtherPlayers[0];
    bob.GetWorld().FindObject("AR Session Origin")->SetPosition({1.0f, 1.5f, -1.0f});
    devices.RunSeconds(1.0);
    // Each room stands where its device put it (Bob's turned for two peers),
    // so the avatars agree relative to the rooms.
    auto relative = [](engine::Device& device, const engine::SceneObject& player) {
        return net::ToReferenceSpace(*ExperienceManager::Instance(device)->ReferenceObject, player.Position(),
                                     player.Rotation())
            .Position;
    };
    EXPECT_NEAR(glm::distance(relative(ann, bobOnAnn->Object()), relative(bob, bobsOwn->Object())), 0.0f, 1e-3f);
    EXPECT_EQ(bobOnAnn->_playerName->Text, "Bob");
    EXPECT_EQ(bobOnAnn->PlayerColor(), PlayerColorFromNickname(bob.Service<net::RoomService>().Client().Nickname()));
    EXPECT_TRUE(bobOnAnn->Object().GetComponentInChildren<engine::Renderer>()->IsVisible());
}

}  // namespace
}  // namespace vellumbra
