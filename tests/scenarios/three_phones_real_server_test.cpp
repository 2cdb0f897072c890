// Three phones without AR meet in "Lab" over the real server on 127.0.0.1, as
// new users would: each walks the lobby, lands in screen mode, and sees the
// other two avatars named and coloured after their nicknames, standing where
// their owners stand relative to the room.

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ar/ar_mode_manager.hpp"
#include "platform/room.hpp"
#include "players/player_color.hpp"
#include "players/player_handler.hpp"
#include "scenes/lobby_controls.hpp"
#include "scenes/scenes.hpp"
#include "session/experience_manager.hpp"
#include "support/scenes/real_server_devices.hpp"

namespace vellumbra {
namespace {

using LobbyUser = scenes::LobbyControls;

// Nothing here or in the test configures AR, and the test relies on such a device ending up in
// SCREEN_MODE.
engine::DeviceProfile PhoneWithoutAR() {
    engine::DeviceProfile profile;
    profile.IsDesktopBuild = false;
    profile.DeviceModel = "Phone";
    return profile;
}

TEST(ThreePhonesOverTheRealServer, EachSeesTheOtherTwoNamedColouredAndWhereTheyStand) {
    testing::RealServerDevices room;
    ASSERT_NE(room.Port(), 0) << room.ServerError();
    struct User {
        std::string Name;
        // Points at a device obtained from room, which is declared before the users and so is
        // destroyed after them.
        engine::Device* Device;
    };
    std::vector<User> users;
    for (const char* name : {"Ann", "Bob", "Cy"}) {
        engine::Device& device = room.Add(name, PhoneWithoutAR());
        device.Scenes().Load(scenes::LOBBY_SCENE);
        users.push_back({name, &device});
    }
    for (User& user : users) {
        LobbyUser lobby(*user.Device);
        ASSERT_TRUE(lobby.PressStart(room.Runner())) << user.Name;
        // The users enter strictly one after another, so Ann finds no "Lab" and is offered CREATE,
        // while Bob and Cy find hers and are offered JOIN.
        ASSERT_EQ(lobby.AskForRoom(room.Runner(), user.Name, "Lab"), user.Name == "Ann" ? "CREATE" : "JOIN");
        lobby.CreateJoinButton()->Click();
        ASSERT_TRUE(room.RunUntil([&] { return lobby.IsInRoomScene(); })) << user.Name;
    }

    auto session = [](const User& user) { return ExperienceManager::Instance(*user.Device); };
    // Waits until every device has its own player and exactly two others, three users less
    // oneself. The later loops index OtherPlayers and dereference the sessions on the strength of
    // this.
    ASSERT_TRUE(room.RunUntil([&] {
        for (const User& user : users) {
            if (!session(user) || !session(user)->IsPlayerInstantiated() || session(user)->OtherPlayers.Count() != 2) {
                return false;
            }
        }
        return true;
    }, 15.0));

    // Everyone steps somewhere of their own; the others follow.
    for (std::size_t i = 0; i < users.size(); ++i) {
        // Gives Ann (-1, 1.5, 0), Bob (0, 1.5, 0.5) and Cy (1, 1.5, 1). Neighbours are about 1.12
        // apart, so an avatar standing in for the wrong user cannot pass the 0.01 distance check.
        users[i].Device->GetWorld().FindObject("AR Session Origin")->SetPosition(
            {static_cast<float>(i) - 1.0f, 1.5f, 0.5f * static_cast<float>(i)});
    }
    // The moves need time to travel through the server and settle on the other devices before
    // positions are compared.
    room.RunSeconds(1.5);

    // Positions are expressed relative to each device's own ReferenceObject, the only frame in
    // which two separate worlds can be compared.
    auto relative = [&](const User& user, const engine::SceneObject& player) {
        return net::ToReferenceSpace(*session(user)->ReferenceObject, player.Position(), player.Rotation()).Position;
    };
    for (const User& viewer : users) {
        SCOPED_TRACE(viewer.Name);
        EXPECT_EQ(ARModeManager::Instance(*viewer.Device)->CurrentARMode, ARModeManager::SCREEN_MODE);
        std::vector<std::string> seen;
        for (std::size_t i = 0; i < session(viewer)->OtherPlayers.Count(); ++i) {
            engine::Handle<PlayerHandler> other = session(viewer)->OtherPlayers[i];
            ASSERT_TRUE(other);
            const std::string name = other->_playerName->Text;
            seen.push_back(name);
            auto owner = std::find_if(users.begin(), users.end(), [&](const User& u) { return u.Name == name; });
            // An avatar whose label matches no user ends the test here, before the iterator is
            // dereferenced.
            ASSERT_NE(owner, users.end()) << name;
            // The expected colour is worked out from the nickname held by the owner's client, so
            // the viewer must have arrived at the same colour on its own device.
            const std::string nickname = owner->Device->Service<net::RoomService>().Client().Nickname();
            EXPECT_EQ(other->PlayerColor(), PlayerColorFromNickname(nickname)) << name;
            EXPECT_TRUE(other->Object().GetComponentInChildren<engine::Renderer>()->IsVisible()) << name;
            // The owner's local player is the reference for where the avatar should stand on the
            // viewer's device.
            const engine::SceneObject& own = session(*owner)->LocalPlayer()->Object();
            EXPECT_LT(glm::distance(relative(viewer, other->Object()), relative(*owner, own)), 0.01f) << name;
        }
        std::vector<std::string> expected;
        for (const User& user : users) {
            if (user.Name != viewer.Name) {
                expected.push_back(user.Name);
            }
        }
        // Order does not matter but duplicates do: Ann seeing Bob twice would pass each check in
        // the loop and fail here, because Cy is missing.
        EXPECT_THAT(seen, ::testing::UnorderedElementsAreArray(expected));
    }
}

}  // namespace
}  // namespace vellumbra
