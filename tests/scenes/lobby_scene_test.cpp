#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ar/ar_check_manager.hpp"
#include "scenes/lobby_controls.hpp"
#include "scenes/scenes.hpp"
#include "session/modal_manager.hpp"
#include "session/networking_manager.hpp"
#include "support/device_profiles.hpp"
#include "support/room_devices.hpp"

namespace vellumbra {
namespace {

using LobbyUser = scenes::LobbyControls;
using testing::RoomDevices;

class LobbySceneTest : public ::testing::Test {
protected:
    RoomDevices devices;

    engine::Device& Add(const std::string& name) {
        engine::Device& device = devices.Add(name);
        scenes::RegisterScenes(device);
        return device;
    }
    LobbyUser::FrameRunner Runner() {
        return [this](const std::function<bool()>& condition, double maxSeconds) {
            return devices.RunUntil(condition, static_cast<int>(maxSeconds / RoomDevices::FRAME_SECONDS));
        };
    }
    void Start(engine::Device& device) { ASSERT_TRUE(LobbyUser(device).PressStart(Runner())); }
    void Fill(engine::Device& device, const std::string& name, const std::string& room) {
        LobbyUser(device).AskForRoom(Runner(), name, room);
    }
};

TEST_F(LobbySceneTest, LobbyOpensOnTheStartScreenAndOffersStartOnceConnected) {
    engine::Device& device = Add("ann");
    device.Scenes().Load(scenes::LOBBY_SCENE);
    LobbyUser user(device);
    EXPECT_FALSE(user.IsEntryShown());
    EXPECT_FALSE(user.StartButton()->IsInteractable());
    ASSERT_TRUE(devices.RunUntil([&] { return user.IsStartReady(); }));
    engine::SceneObject* connecting = device.GetWorld().FindObject("Canvas/Screens/Connecting Screen");
    ASSERT_NE(connecting, nullptr);
    EXPECT_EQ(connecting->GetComponentInChildren<engine::Label>()->Text, "CONNECTION SUCCESSFUL");
}

// START turns pressable on the connection, the start actions come with the AR
// check's result, and the connecting overlay fades out above it: pressed the
// moment it is offered, in either order, it opens the entry screen.
TEST(LobbyStart, StartPressedTheMomentItIsOfferedOpensTheEntryScreen) {
    struct Case {
        const char* Name;
        std::int64_t LatencyMs;
        bool ResultFirst;
    };
    const Case cases[] = {
        {"connected before the AR result", 0, false},
        {"AR result before the connection", 400, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        RoomDevices devices;
        net::LinkConditions link;
        link.LatencyMs = c.LatencyMs;
        engine::Device& phone = devices.Add("ann", testing::PhoneProfile(), {}, link);
        scenes::RegisterScenes(phone);
        phone.Scenes().Load(scenes::LOBBY_SCENE);
        LobbyUser user(phone);
        ASSERT_TRUE(devices.RunUntil([&] { return user.IsStartReady(); }));
        ASSERT_EQ(ARCheckManager::IsARChecked(phone), c.ResultFirst);
        // A finger on START, through whatever is drawn above it.
        engine::UiEvents& ui = phone.Service<engine::UiEvents>();
        const engine::Vector2 start =
            user.StartButton()->Object().GetComponent<engine::RectElement>()->WorldRect().Center();
        EXPECT_EQ(ui.ControlAt(start), engine::Handle<engine::UiControl>(user.StartButton()));
        ui.PointerDown(engine::UiEvents::PRIMARY_POINTER, start);
        ui.PointerUp(engine::UiEvents::PRIMARY_POINTER, start);
        EXPECT_TRUE(devices.RunUntil([&] { return user.IsEntryShown(); }, 100));
    }
}

TEST_F(LobbySceneTest, DialogIsDrawnAndHitAboveTheLoadingOverlay) {
    engine::Device& device = Add("ann");
    device.Scenes().Load(scenes::LOBBY_SCENE);
    engine::World& world = device.GetWorld();
    world.FindObject("Canvas/Screens")->SetActive(true);
    engine::SceneObject* loading = nullptr;
    for (engine::SceneObject* root : world.Roots()) {
        if (root->Name() == "Canvas") {
            loading = root->FindChild("Loading Screen");
        }
    }
    ASSERT_NE(loading, nullptr);
    loading->SetActive(true);
    auto dialog = ModalManager::Instance(device);
    ASSERT_TRUE(dialog);
    dialog->TriggerModal("alert", "Disconnected from Servers. Error Info: Timeout");
    devices.RunSeconds(0.5);

    engine::SceneObject* close = world.FindObject("Canvas/Dialog/Close");
    ASSERT_NE(close, nullptr);
    engine::ScreenRect rect = close->GetComponent<engine::RectElement>()->WorldRect();
    auto hits = engine::UiHitTest(device, rect.Min + rect.Size * 0.5f);
    ASSERT_FALSE(hits.empty());
    EXPECT_TRUE(hits.front()->Object().IsChildOf(*world.FindObject("Canvas/Dialog")) ||
                &hits.front()->Object() == close)
        << "topmost hit: " << hits.front()->Object().Name();
}

TEST_F(LobbySceneTest, OneCreatesTheOtherSeesItAndJoinsThenLeavesAndRejoins) {
    engine::Device& ann = Add("ann");
    engine::Device& bob = Add("bob");
    ann.Scenes().Load(scenes::LOBBY_SCENE);
    bob.Scenes().Load(scenes::LOBBY_SCENE);
    LobbyUser annUser(ann);
    LobbyUser bobUser(bob);

    Start(ann);
    Fill(ann, "Ann", "Lab");
    EXPECT_EQ(annUser.Instruction(), "Room: Lab does not exist yet.");
    EXPECT_EQ(annUser.CreateJoinLabel(), "CREATE");
    annUser.CreateJoinButton()->Click();
    ASSERT_TRUE(devices.RunUntil([&] { return annUser.IsInRoomScene(); }));

    Start(bob);
    ASSERT_TRUE(devices.RunUntil([&] {
        auto manager = NetworkingManager::Instance(bob);
        return manager && !manager->RoomNames.empty();
    }));
    Fill(bob, "Bob", "Lab");
    EXPECT_EQ(bobUser.Instruction(), "Room: Lab already exists!");
    EXPECT_EQ(bobUser.CreateJoinLabel(), "JOIN");
    bobUser.CreateJoinButton()->Click();
    ASSERT_TRUE(devices.RunUntil([&] { return bobUser.IsInRoomScene(); }));
    devices.Run(10);
    EXPECT_EQ(RoomDevices::Service(bob).Client().Peers().size(), 2u);

    // Leaving as the room does: leave (kept inactive for a while), back to the lobby.
    ASSERT_TRUE(RoomDevices::Service(bob).Client().LeaveRoom(true));
    RoomDevices::Service(bob).LoadScene(scenes::LOBBY_SCENE);
    ASSERT_TRUE(devices.RunUntil([&] { return bobUser.IsStartReady(); })) << bobUser.StartLabel();
    Start(bob);
    ASSERT_TRUE(devices.RunUntil([&] {
        auto manager = NetworkingManager::Instance(bob);
        return manager && manager->RoomNames == std::vector<std::string>{"Lab"};
    }));
    EXPECT_EQ(bobUser.NameInput()->Text(), "Bob") << "the stored name comes back";
    Fill(bob, "", "Lab");
    EXPECT_EQ(bobUser.CreateJoinLabel(), "JOIN");
    bobUser.CreateJoinButton()->Click();
    ASSERT_TRUE(devices.RunUntil([&] { return bobUser.IsInRoomScene(); }));
}

}  // namespace
}  // namespace vellumbra
