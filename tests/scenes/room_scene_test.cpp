// The room scene as the lobby loads it: two desktop users meet in "Lab" over
// the in-process network, each gets a player of their own 1 s after the room is
// set up, and each sees the other's avatar named and coloured after its
// nickname, at the streamed pose relative to the room.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "ar/ar_mode_manager.hpp"
#include "platform/http.hpp"
#include "platform/xr.hpp"
#include "players/player_color.hpp"
#include "players/player_handler.hpp"
#include "scenes/lobby_controls.hpp"
#include "scenes/scenes.hpp"
#include "session/experience_manager.hpp"
#include "support/device_profiles.hpp"
#include "support/form_server.hpp"
#include "support/room_devices.hpp"
#include "ui/shader_volume_render.hpp"

namespace vellumbra {
namespace {

using LobbyUser = scenes::LobbyControls;
using testing::RoomDevices;

// The messages of the usage records the form server has received.
std::vector<std::string> Messages(const testing::FormServer& form) {
    std::vector<std::string> texts;
    for (const auto& fields : form.Forms()) {
        for (const FormField& field : fields) {
            if (field.Key == "entry.1958559244") {
                texts.push_back(field.Value);
            }
        }
    }
    return texts;
}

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

// Ann leaves as a user does (LEAVE, YES) and the room keeps her for its
// player time-to-live; Bob, joining meanwhile, sees her avatar with her name
// and colour, as Cid who was there all along does.
TEST_F(RoomSceneTest, AJoinerDuringAPeersInactiveWindowSeesItsNameAndColour) {
    engine::Device& cid = Add("cid");
    engine::Device& ann = Add("ann");
    engine::Device& bob = Add("bob");
    Enter(cid, "Cid", "CREATE");
    Enter(ann, "Ann", "JOIN");
    ASSERT_TRUE(devices.RunUntil(
        [&] { return ExperienceManager::Instance(ann)->IsPlayerInstantiated(); }, 300));
    const std::int32_t annPeer = ann.Service<net::RoomService>().Client().LocalPeer();
    LobbyUser bobUser(bob);
    ASSERT_TRUE(bobUser.PressStart(Runner()));

    engine::World& world = ann.GetWorld();
    world.FindObject("Canvas/Leave Button")->GetComponent<engine::Button>()->Click();
    devices.RunSeconds(0.5);
    world.FindObject("Canvas/Dialog/Main Action")->GetComponent<engine::Button>()->Click();
    ASSERT_EQ(bobUser.AskForRoom(Runner(), "Bob", "Lab"), "JOIN");
    bobUser.CreateJoinButton()->Click();
    ASSERT_TRUE(devices.RunUntil([&] { return bobUser.IsInRoomScene(); }));
    devices.Run(5);

    auto annOn = [&](engine::Device& device) {
        for (const auto& player : Players(device)) {
            if (player->Object().GetComponent<net::NetworkedObject>()->Owner() == annPeer) {
                return player;
            }
        }
        return engine::Handle<PlayerHandler>();
    };
    auto annOnCid = annOn(cid);
    auto annOnBob = annOn(bob);
    ASSERT_TRUE(annOnCid && annOnBob);
    EXPECT_EQ(annOnBob->_playerName->Text, "Ann");
    EXPECT_EQ(annOnBob->PlayerColor(), annOnCid->PlayerColor());
    EXPECT_EQ(annOnBob->_playerName->Text, annOnCid->_playerName->Text);
}

// A phone without AR logs its stay: the join record when the room is set up,
// nothing when its user declines to leave, and "Leaving Room." when the user
// confirms leaving, posted even though the room scene is gone by then.
TEST_F(RoomSceneTest, LeavingAsksFirstThenPostsTheLeavingRecordAndReturnsToTheLobby) {
    testing::FormServer form;
    engine::DeviceProfile phone;
    phone.IsDesktopBuild = false;
    engine::Device& ann = devices.Add("ann", phone);
    scenes::RegisterScenes(ann);
    ASSERT_TRUE(ann.Service<HttpPoster>().SetEndpoint(form.Url("/form")));
    ann.Scenes().Load(scenes::LOBBY_SCENE);
    Enter(ann, "Ann", "CREATE");
    ASSERT_TRUE(devices.RunUntil([&] { return ExperienceManager::Instance(ann)->IsPlayerInstantiated(); }, 300));

    auto messages = [&] { return Messages(form); };
    auto sent = [&](const std::string& message) {
        std::vector<std::string> texts = messages();
        return std::count(texts.begin(), texts.end(), message);
    };
    // Posts complete on the network's own time, in any order: frames follow
    // the wall clock until the record is there.
    auto settle = [&](const std::string& message) {
        for (int i = 0; i < 1000 && sent(message) == 0; ++i) {
            devices.Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
    settle("Joined Room.");
    ASSERT_EQ(sent("Joined Room."), 1) << ::testing::PrintToString(messages());

    engine::World& world = ann.GetWorld();
    // Asked, and declined: nothing is posted and the stay goes on. The records
    // of the entry are all in first.
    settle("AR Mode Update");
    settle("Room Mode Update");
    const std::size_t recordsBefore = form.Count();
    world.FindObject("Canvas/Leave Button")->GetComponent<engine::Button>()->Click();
    devices.RunSeconds(0.5);
    ASSERT_TRUE(world.FindObject("Canvas/Dialog/Close")->GetComponent<engine::Button>()->Click());
    for (int i = 0; i < 50; ++i) {
        devices.Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(form.Count(), recordsBefore) << ::testing::PrintToString(messages());
    EXPECT_EQ(sent("Leaving Room."), 0);
    EXPECT_EQ(ann.Scenes().ActiveSceneIndex(), scenes::ROOM_SCENE);

    world.FindObject("Canvas/Leave Button")->GetComponent<engine::Button>()->Click();
    devices.RunSeconds(0.5);
    engine::Handle<engine::Button> yes = world.FindObject("Canvas/Dialog/Main Action")->GetComponent<engine::Button>();
    EXPECT_EQ(yes->Object().GetComponentInChildren<engine::Label>()->Text, "YES");
    yes->Click();
    // A second press, if the button is still there to take one.
    if (yes) {
        yes->Click();
    }
    ASSERT_TRUE(devices.RunUntil([&] { return ann.Scenes().ActiveSceneIndex() == scenes::LOBBY_SCENE; }));
    settle("Leaving Room.");
    // A second press found the dialog's action gone: one record, not two.
    for (int i = 0; i < 50; ++i) {
        devices.Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(sent("Leaving Room."), 1) << ::testing::PrintToString(messages());
}

// Entering in screen mode, the view mode announces itself as the room scene
// starts, perhaps before the usage log has started: that first record carries
// the device identity as every later one does, made now or stored before.
TEST_F(RoomSceneTest, EveryRecordOfAScreenModeEntryCarriesTheDeviceIdentity) {
    const char* const storedCases[] = {"", "Android_abcd1234 (Pixel 7)"};
    for (const char* stored : storedCases) {
        SCOPED_TRACE(*stored ? "stored identity" : "first run");
        RoomDevices room;
        testing::FormServer form;
        engine::Device& ann = room.Add("ann", testing::PhoneProfile());
        if (*stored) {
            ann.GetSettings().SetString("deviceid", stored);
        }
        scenes::RegisterScenes(ann);
        ASSERT_TRUE(ann.Service<HttpPoster>().SetEndpoint(form.Url("/form")));
        ann.Scenes().Load(scenes::LOBBY_SCENE);
        auto run = [&](const std::function<bool()>& condition, double maxSeconds) {
            return room.RunUntil(condition,
                                 static_cast<int>(maxSeconds / RoomDevices::FRAME_SECONDS));
        };
        LobbyUser user(ann);
        ASSERT_TRUE(user.PressStart(run));
        ASSERT_EQ(user.AskForRoom(run, "Ann", "Lab"), "CREATE");
        user.CreateJoinButton()->Click();
        ASSERT_TRUE(room.RunUntil([&] { return user.IsInRoomScene(); }));
        auto messages = [&] { return Messages(form); };
        for (int i = 0; i < 1000 && messages().size() < 3; ++i) {
            room.Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_THAT(messages(), ::testing::IsSupersetOf({"AR Mode Update", "Joined Room."}));
        EXPECT_EQ(ARModeManager::Instance(ann)->CurrentARMode, ARModeManager::SCREEN_MODE);
        const std::string identity = ann.GetSettings().GetString("deviceid");
        EXPECT_THAT(identity, ::testing::StartsWith("Android_"));
        if (*stored) {
            EXPECT_EQ(identity, stored);
        }
        for (const auto& fields : form.Forms()) {
            for (const FormField& field : fields) {
                if (field.Key == "entry.958523696") {
                    EXPECT_EQ(field.Value, identity) << ::testing::PrintToString(messages());
                }
            }
        }
    }
}

// What the room shows for each view mode and build: the movement pads only
// in screen mode (also after a switch from AR), the editor's axes only in the
// development editor, and the room's box handed to the shaders in every one.
TEST(RoomSceneAidsTest, PadsShowInScreenModeOnlyAndTheAxesInTheEditorOnly) {
    struct Case {
        const char* Name;
        engine::DeviceProfile Profile;
        bool CapableOfAR;
        int Mode;
        bool Pads;
        bool Axes;
    };
    engine::DeviceProfile phone = testing::PhoneProfile();
    engine::DeviceProfile editor = testing::EditorProfile();
    const Case cases[] = {
        {"desktop", {}, false, ARModeManager::PC_MODE, false, false},
        {"phone without AR", phone, false, ARModeManager::SCREEN_MODE, true, false},
        {"phone with AR", phone, true, ARModeManager::AR_MODE, false, false},
        {"development editor", editor, false, ARModeManager::PC_MODE, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        RoomDevices devices;
        engine::Device& device = devices.Add("ann", c.Profile);
        if (c.CapableOfAR) {
            device.Service<xr::ArDevice>().Configure(xr::ArDeviceConfig::CapablePhone());
        }
        scenes::RegisterScenes(device);
        device.Scenes().Load(scenes::LOBBY_SCENE);
        LobbyUser::FrameRunner run = [&](const std::function<bool()>& condition,
                                         double maxSeconds) {
            return devices.RunUntil(condition,
                                    static_cast<int>(maxSeconds / RoomDevices::FRAME_SECONDS));
        };
        LobbyUser user(device);
        ASSERT_TRUE(user.PressStart(run));
        ASSERT_EQ(user.AskForRoom(run, "Ann", "Lab"), "CREATE");
        user.CreateJoinButton()->Click();
        ASSERT_TRUE(run([&] { return user.IsInRoomScene(); }, 10.0));
        devices.Run(5);
        ASSERT_EQ(ARModeManager::Instance(device)->CurrentARMode, c.Mode);

        engine::World& world = device.GetWorld();
        engine::SceneObject& pads = *world.FindObject("Canvas/Movement Controls");
        auto padsShown = [&] {
            bool all = true;
            bool any = false;
            for (std::size_t i = 0; i < pads.ChildCount(); ++i) {
                all = all && pads.Child(i)->ActiveInHierarchy();
                any = any || pads.Child(i)->ActiveInHierarchy();
            }
            EXPECT_EQ(all, any) << "the pads and buttons show together";
            return all;
        };
        EXPECT_EQ(padsShown(), c.Pads);
        EXPECT_EQ(world.FindObject("Editor Axes") != nullptr, c.Axes);
        EXPECT_TRUE(
            device.Service<engine::ShaderGlobals>().HasMatrix(ShaderVolumeRender::WORLD_TO_BOX));
        if (c.Mode == ARModeManager::AR_MODE) {
            ARModeManager::Instance(device)->SwitchMode();
            EXPECT_TRUE(padsShown()) << "after a switch to screen mode";
        }
    }
}

// The leave confirmation is modal: a press anywhere behind it, even on a
// control beside its box, reaches nothing until the dialog has closed.
TEST_F(RoomSceneTest, PressesBehindTheOpenDialogReachNoControl) {
    engine::Device& ann = Add("ann");
    Enter(ann, "Ann", "CREATE");
    engine::World& world = ann.GetWorld();
    // The onboarding covers the room at first; skipped, it is gone in 0.7 s.
    devices.RunSeconds(0.5);
    world.FindObject("Skip Button")->GetComponent<engine::Button>()->Click();
    devices.RunSeconds(1.0);
    engine::UiEvents& ui = ann.Service<engine::UiEvents>();
    const char* behind[] = {"Canvas/Room Menu/Screenshot Button", "Canvas/Room Menu/Faces Button",
                            "Canvas/Leave Button"};
    int clicks = 0;
    auto centre = [&](const char* path) {
        return world.FindObject(path)->GetComponent<engine::RectElement>()->WorldRect().Center();
    };
    auto tap = [&](engine::Vector2 point) {
        ui.PointerDown(engine::UiEvents::PRIMARY_POINTER, point);
        ui.PointerUp(engine::UiEvents::PRIMARY_POINTER, point);
    };
    world.FindObject("Canvas/Leave Button")->GetComponent<engine::Button>()->Click();
    devices.RunSeconds(0.5);
    for (const char* path : behind) {
        world.FindObject(path)->GetComponent<engine::Button>()->AddClickAction(
            [&clicks] { ++clicks; });
    }
    for (const char* path : behind) {
        SCOPED_TRACE(path);
        auto hits = engine::UiHitTest(ann, centre(path));
        ASSERT_FALSE(hits.empty());
        EXPECT_TRUE(hits.front()->Object().IsChildOf(*world.FindObject("Canvas/Dialog")) ||
                    &hits.front()->Object() == world.FindObject("Canvas/Dialog"))
            << "topmost hit: " << hits.front()->Object().Name();
        tap(centre(path));
    }
    EXPECT_EQ(clicks, 0);

    tap(centre("Canvas/Dialog/Close"));
    devices.RunSeconds(0.5);
    tap(centre("Canvas/Room Menu/Screenshot Button"));
    EXPECT_EQ(clicks, 1) << "once the dialog has closed, presses reach the room's controls again";
}

}  // namespace
}  // namespace vellumbra
