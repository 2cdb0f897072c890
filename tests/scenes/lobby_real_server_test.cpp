// The lobby as a new user meets it, over the real server on 127.0.0.1: two
// headless devices connect, one creates "Lab", the other finds it and joins;
// one leaves, and its reloaded lobby offers START again, lists "Lab" and
// rejoins. Frames follow the wall clock; every wait is bounded.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vellumbra/net/transport/enet_transport.hpp>

#include "scenes/lobby_controls.hpp"
#include "scenes/scenes.hpp"
#include "session/networking_manager.hpp"
#include "support/server_process.hpp"
#include "support/test_device.hpp"

namespace vellumbra {
namespace {

using LobbyUser = scenes::LobbyControls;

constexpr double FRAME_SECONDS = 0.01;

class LobbyOverRealServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        _port = _server.StartOnLoopback({"--max-peers-per-address", "16"});
        ASSERT_NE(_port, 0) << _server.Error << _server.Output;
    }

    engine::Device& Add(const std::string& name) {
        _devices.push_back(std::make_unique<testing::TestDevice>(name));
        engine::Device& device = _devices.back()->Get();
        scenes::RegisterScenes(device);
        net::ClientSettings settings;
        settings.GameVersion = engine::GAME_VERSION;
        net::EnetSettings transport;
        transport.PeerTimeoutMs = 5000;
        device.Service<net::RoomService>().Configure(settings,
                                                     net::CreateEnetClientLink("127.0.0.1", _port, transport));
        return device;
    }

    // Steps every device one frame, then lets the wall clock catch up, so
    // that device time and the transport's timers agree.
    void Frame() {
        for (auto& device : _devices) {
            device->Get().StepFrame(FRAME_SECONDS);
        }
        _next += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(_next);
    }
    bool RunUntil(const std::function<bool()>& condition, double maxSeconds = 10.0) {
        _next = std::chrono::steady_clock::now();
        for (int i = 0; i < static_cast<int>(maxSeconds / FRAME_SECONDS) && !condition(); ++i) {
            Frame();
        }
        return condition();
    }
    void RunSeconds(double seconds) {
        RunUntil([] { return false; }, seconds);
    }

    LobbyUser::FrameRunner Runner() {
        return [this](const std::function<bool()>& condition, double maxSeconds) {
            return RunUntil(condition, maxSeconds);
        };
    }
    void Start(engine::Device& device) { ASSERT_TRUE(LobbyUser(device).PressStart(Runner())); }
    std::string Fill(engine::Device& device, const std::string& name, const std::string& room) {
        return LobbyUser(device).AskForRoom(Runner(), name, room);
    }

    testing::ServerProcess _server;
    std::uint16_t _port = 0;
    std::vector<std::unique_ptr<testing::TestDevice>> _devices;
    std::chrono::steady_clock::time_point _next = std::chrono::steady_clock::now();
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
    EXPECT_TRUE(_server.WaitFor("Lab", 100)) << "the server logs the joins: " << _server.Output;
}

}  // namespace
}  // namespace vellumbra
