// When the room server goes away: the lobby's failed connection offers
// RECONNECT, which a press (never the app by itself) takes back into a room;
// in the room an offline banner shows, the other avatars are shown offline and
// LEAVE still reaches the lobby. Several devices over the in-process network.

#include <gtest/gtest.h>

#include "players/player_handler.hpp"
#include "scenes/lobby_controls.hpp"
#include "scenes/scenes.hpp"
#include "session/disconnect_explanation.hpp"
#include "session/experience_manager.hpp"
#include "session/modal_manager.hpp"
#include "session/offline_banner.hpp"
#include "session/reconnect_button_handler.hpp"
#include "session/room_info_handler.hpp"
#include "support/room_devices.hpp"

namespace vellumbra {
namespace {

using LobbyUser = scenes::LobbyControls;
using testing::RoomDevices;

class OfflineRoomTest : public ::testing::Test {
protected:
    RoomDevices devices;

    engine::Device& Add(const std::string& name) {
        engine::Device& device = devices.Add(name);
        scenes::RegisterScenes(device);
        return device;
    }
    LobbyUser::FrameRunner Runner() {
        return [this](const std::function<bool()>& condition, double maxSeconds) {
            return devices.RunUntil(condition,
                                    static_cast<int>(maxSeconds / RoomDevices::FRAME_SECONDS));
        };
    }
    void Enter(engine::Device& device, const std::string& name, const std::string& expected) {
        LobbyUser user(device);
        ASSERT_TRUE(user.PressStart(Runner()));
        ASSERT_EQ(user.AskForRoom(Runner(), name, "Lab"), expected);
        user.CreateJoinButton()->Click();
        ASSERT_TRUE(devices.RunUntil([&] { return user.IsInRoomScene(); }));
    }
    static engine::Button* Find(engine::Device& device, const std::string& path) {
        engine::SceneObject* object = device.GetWorld().FindObject(path);
        return object != nullptr ? object->GetComponent<engine::Button>().Get() : nullptr;
    }
    static std::string DialogText(engine::Device& device) {
        engine::Handle<ModalManager> modal = ModalManager::Instance(device);
        return modal ? modal->_message->Text : std::string();
    }
    static std::string Text(engine::Device& device, const std::string& path) {
        engine::SceneObject* object = device.GetWorld().FindObject(path);
        return object != nullptr ? object->GetComponent<engine::Label>()->Text
                                 : "(no " + path + ")";
    }
    static bool IsReconnectOffered(engine::Device& device) {
        engine::Button* button = Find(device, "Canvas/Screens/Start Screen/Reconnect Button");
        return button != nullptr && button->Object().ActiveInHierarchy();
    }
};

TEST_F(OfflineRoomTest, ReconnectFromAFailedConnectionBackIntoARoom) {
    engine::Device& ann = Add("ann");
    // The server is down.
    devices.Network().SetReachable(false);
    ann.State<ServerAddressNote>().Text = "203.0.113.5:7350";
    ann.Scenes().Load(scenes::LOBBY_SCENE);
    LobbyUser user(ann);
    ASSERT_TRUE(devices.RunUntil([&] { return !DialogText(ann).empty(); }, 500));
    EXPECT_EQ(DialogText(ann),
              "Disconnected from Servers. Error Info: ConnectFailed\n"
              "The server could not be reached at 203.0.113.5:7350: it may not be running, or the "
              "address is wrong. Close this, then press RECONNECT to try again.");
    EXPECT_TRUE(IsReconnectOffered(ann));
    EXPECT_FALSE(user.IsStartReady());

    // Nothing tries again by itself, however long the user waits.
    devices.RunSeconds(5.0);
    EXPECT_EQ(RoomDevices::Service(ann).Client().State(), net::ClientState::Disconnected);

    // The server is back; the user closes the dialog and presses RECONNECT.
    devices.Network().SetReachable(true);
    ASSERT_TRUE(Find(ann, "Canvas/Dialog/Close")->Click());
    ASSERT_TRUE(Find(ann, "Canvas/Screens/Start Screen/Reconnect Button")->Click());
    EXPECT_FALSE(IsReconnectOffered(ann));
    engine::SceneObject* overlay = ann.GetWorld().FindObject("Canvas/Screens/Connecting Screen");
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->FindChild("Detail")->GetComponent<engine::Label>()->Text,
              "Reaching 203.0.113.5:7350, 0 s");
    Enter(ann, "Ann", "CREATE");
    EXPECT_TRUE(ExperienceManager::Instance(ann));
}

TEST_F(OfflineRoomTest, TheServerStopsWhileTwoAreInTheRoom) {
    engine::Device& ann = Add("ann");
    engine::Device& bob = Add("bob");
    ann.Scenes().Load(scenes::LOBBY_SCENE);
    bob.Scenes().Load(scenes::LOBBY_SCENE);
    Enter(ann, "Ann", "CREATE");
    Enter(bob, "Bob", "JOIN");
    auto othersOf = [](engine::Device& device) {
        auto session = ExperienceManager::Instance(device);
        return session ? session->OtherPlayers.Count() : 0u;
    };
    ASSERT_TRUE(devices.RunUntil([&] { return othersOf(ann) == 1 && othersOf(bob) == 1; }, 500));

    devices.Network().Server().Drain(RoomDevices::Service(ann).NowMs());
    devices.Network().SetReachable(false);
    // Past the room info's refresh after the departure the drain announced
    // to the one disconnected last.
    devices.RunSeconds(RoomInfoHandler::UPDATE_DELAY_SECONDS + 0.5);
    for (engine::Device* device : {&ann, &bob}) {
        SCOPED_TRACE(device == &ann ? "ann" : "bob");
        auto banner = device->GetWorld().FindComponents<OfflineBanner>();
        ASSERT_EQ(banner.size(), 1u);
        EXPECT_TRUE(banner[0]->IsOffline());
        engine::SceneObject* shown = device->GetWorld().FindObject("Canvas/Offline Banner");
        ASSERT_TRUE(shown != nullptr && shown->ActiveInHierarchy());
        EXPECT_EQ(shown->GetComponentInChildren<engine::Label>()->Text,
                  OfflineBanner::OFFLINE_TEXT);
        EXPECT_EQ(DialogText(*device),
                  "Disconnected from Servers. Error Info: ServerShutdown\nThe server stopped. "
                  "LEAVE takes you to the lobby, where RECONNECT tries again.");
        // Both keep the room they were in, as the avatars stay: one of them
        // showed an empty room with no name.
        const bool isAnn = device == &ann;
        EXPECT_EQ(Text(*device, "Canvas/Room Info"), "Lab\n2 people");
        EXPECT_EQ(Text(*device, "Canvas/Roster Panel/Roster"),
                  isAnn ? "IN THE ROOM\nAnn (you)\nBob (offline)"
                        : "IN THE ROOM\nBob (you)\nAnn (offline)");
        // The other avatar stays where it was, marked offline.
        engine::Handle<PlayerHandler> other = ExperienceManager::Instance(*device)->OtherPlayers[0];
        ASSERT_TRUE(other);
        EXPECT_EQ(other->_playerName->Text,
                  std::string(device == &ann ? "Bob" : "Ann") + " (offline)");
        for (const auto& renderer : other->Renderers()) {
            EXPECT_LE(renderer->SharedMaterial()->Color.a, OfflineBanner::OFFLINE_OPACITY);
        }
        // The local avatar keeps its look.
        auto own = ExperienceManager::Instance(*device)->LocalPlayer();
        EXPECT_EQ(own->_playerName->Text.find("offline"), std::string::npos);
    }

    // LEAVE, then YES, brings each to the lobby, whose own connection attempt
    // finds the server gone and offers RECONNECT.
    for (engine::Device* device : {&ann, &bob}) {
        ASSERT_TRUE(Find(*device, "Canvas/Dialog/Close")->Click());
        devices.RunSeconds(0.5);
        ASSERT_TRUE(Find(*device, "Canvas/Leave Button")->Click());
        devices.RunSeconds(0.5);
        ASSERT_TRUE(Find(*device, "Canvas/Dialog/Main Action")->Click());
    }
    ASSERT_TRUE(devices.RunUntil([&] {
        return ann.Scenes().ActiveSceneIndex() == scenes::LOBBY_SCENE &&
               bob.Scenes().ActiveSceneIndex() == scenes::LOBBY_SCENE;
    }));
    ASSERT_TRUE(
        devices.RunUntil([&] { return IsReconnectOffered(ann) && IsReconnectOffered(bob); }, 1000));
}

}  // namespace
}  // namespace vellumbra
