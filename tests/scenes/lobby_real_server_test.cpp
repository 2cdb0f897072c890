// The lobby as a new user meets it, over the real server on 127.0.0.1: two
// headless devices connect, one creates "Lab", the other finds it and joins;
// one leaves, and its reloaded lobby offers START again, lists "Lab" and
// rejoins. Frames follow the wall clock; every wait is bounded.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scenes/lobby_controls.hpp"
#include "scenes/scenes.hpp"
#include "session/networking_manager.hpp"
#include "support/scenes/real_server_devices.hpp"

namespace vellumbra {
namespace {

using LobbyUser = scenes::LobbyControls;

class LobbyOverRealServerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(_room.Port(), 0) << _room.ServerError(); }

    engine::Device& Add(const std::string& name) { return _room.Add(name); }
    bool RunUntil(const std::function<bool()>& condition, double maxSeconds = 10.0) {
        return _room.RunUntil(condition, maxSeconds);
    }
    void Start(engine::Device& device) { ASSERT_TRUE(LobbyUser(device).PressStart(_room.Runner())); }
    std::string Fill(engine::Device& device, const std::string& name, const std::string& room) {
        return LobbyUser(device).AskForRoom(_room.Runner(), name, room);
    }

    testing::RealServerDevices _room;
};

TEST_F(LobbyOverRealServerTest, CreateJoinLeaveAndRejoinAsANewUserWould) {
    engine::Device& ann = Add("ann");
    engine::Device& bob = Add("bob");
    ann.Scenes().Load(scenes::LOBBY_SCENE);
    bob.Scenes().Load(scenes::LOBBY_SCENE);
    LobbyUser annUser(ann);
    LobbyUser bobUser(bob);

    Start(ann);
    Start(bob);
    ASSERT_EQ(Fill(ann, "Ann", "Lab"), "CREATE");
    annUser.CreateJoinButton()->Click();
    ASSERT_TRUE(RunUntil([&] { return annUser.IsInRoomScene(); }));

    ASSERT_EQ(Fill(bob, "Bob", "Lab"), "JOIN");
    EXPECT_EQ(bobUser.Instruction(), "Room: Lab already exists!");
    bobUser.CreateJoinButton()->Click();
    ASSERT_TRUE(RunUntil([&] { return bobUser.IsInRoomScene(); }));
    ASSERT_TRUE(RunUntil([&] { return bob.Service<net::RoomService>().Client().Peers().size() == 2; }, 3.0));

    net::RoomService& bobService = bob.Service<net::RoomService>();
    ASSERT_TRUE(bobService.Client().LeaveRoom(true));
    bobService.LoadScene(scenes::LOBBY_SCENE);
    Start(bob);
    ASSERT_TRUE(RunUntil([&] {
        auto manager = NetworkingManager::Instance(bob);
        return manager && manager->RoomNames == std::vector<std::string>{"Lab"};
    }));
    ASSERT_EQ(Fill(bob, "", "Lab"), "JOIN");
    bobUser.CreateJoinButton()->Click();
    ASSERT_TRUE(RunUntil([&] { return bobUser.IsInRoomScene(); }));
    EXPECT_TRUE(_room.Server().WaitFor("Lab", 100)) << "the server logs the joins: " << _room.Server().Output;
}

}  // namespace
}  // namespace vellumbra
