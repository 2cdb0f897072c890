/*
 * Walks the lobby scene on simulated devices and checks what a user would see or press there, from
 * the first connection to joining a room, going back and reading the help. A test adds a device,
 * registers the scenes, loads the lobby and then lets frames run, since connections, fades and
 * room lists move on only as frames pass. Registration has to come before the load. Tests with a
 * table of cases build a separate RoomDevices for each row, so no connection, stored name or open
 * panel carries over to the next one.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "ar/ar_check_manager.hpp"
#include "platform/browser.hpp"
#include "scenes/lobby_controls.hpp"
#include "scenes/scenes.hpp"
#include "session/modal_manager.hpp"
#include "session/networking_manager.hpp"
#include "support/device_profiles.hpp"
#include "support/room_devices.hpp"
#include "support/temp_folder.hpp"
#include "ui/help_panel_manager.hpp"

namespace vellumbra {
namespace {

using LobbyUser = scenes::LobbyControls;
using testing::RoomDevices;

// GoogleTest builds a new fixture for each test, so devices added in one test are unknown to the
// next. Devices added within one test share the same RoomDevices, which is how one user comes to
// see the other's room.
class LobbySceneTest : public ::testing::Test {
protected:
    RoomDevices devices;

    engine::Device& Add(const std::string& name) {
        engine::Device& device = devices.Add(name);
        scenes::RegisterScenes(device);
        return device;
    }
    // Turns a limit in seconds into a number of frames, and the cast drops any fraction, so a
    // limit shorter than one frame becomes 0. The returned function captures the fixture and must
    // not outlive it.
    LobbyUser::FrameRunner Runner() {
        return [this](const std::function<bool()>& condition, double maxSeconds) {
            return devices.RunUntil(condition, static_cast<int>(maxSeconds / RoomDevices::FRAME_SECONDS));
        };
    }
    // A failed ASSERT in a helper returns from the helper alone: the test is marked as failed, but
    // its next line still runs.
    void Start(engine::Device& device) { ASSERT_TRUE(LobbyUser(device).PressStart(Runner())); }
    void Fill(engine::Device& device, const std::string& name, const std::string& room) {
        LobbyUser(device).AskForRoom(Runner(), name, room);
    }
};

TEST_F(LobbySceneTest, LobbyOpensOnTheStartScreenAndOffersStartOnceConnected) {
    engine::Device& device = Add("ann");
    device.Scenes().Load(scenes::LOBBY_SCENE);
    LobbyUser user(device);
    // Both checks come before the test runs a frame, so they see the lobby as it was loaded, with
    // START in place but not yet pressable.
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
    // LatencyMs is the only input that differs between the rows. ResultFirst is what that delay
    // should lead to: with 0 ms START is offered before the AR result is there, with 400 ms the
    // result has come by then.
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
        // Proves that the row really met the order it is named after. Without this, a change in
        // timing could make both rows test the same order unnoticed.
        ASSERT_EQ(ARCheckManager::IsARChecked(phone), c.ResultFirst);
        // A finger on START, through whatever is drawn above it.
        engine::UiEvents& ui = phone.Service<engine::UiEvents>();
        // The press goes to a point on screen instead of calling Click() on the button, so
        // anything above START that catches input would make the test fail.
        const engine::Vector2 start =
            user.StartButton()->Object().GetComponent<engine::RectElement>()->WorldRect().Center();
        EXPECT_EQ(ui.ControlAt(start), engine::Handle<engine::UiControl>(user.StartButton()));
        ui.PointerDown(engine::UiEvents::PRIMARY_POINTER, start);
        ui.PointerUp(engine::UiEvents::PRIMARY_POINTER, start);
        // No frame runs between START being offered and the finger lifting, so the press may come
        // before the start actions are there. The entry screen then has 100 frames to appear.
        EXPECT_TRUE(devices.RunUntil([&] { return user.IsEntryShown(); }, 100));
    }
}

TEST_F(LobbySceneTest, DialogIsDrawnAndHitAboveTheLoadingOverlay) {
    engine::Device& device = Add("ann");
    device.Scenes().Load(scenes::LOBBY_SCENE);
    engine::World& world = device.GetWorld();
    world.FindObject("Canvas/Screens")->SetActive(true);
    // The overlay is looked for under the root objects named Canvas. The loop does not stop at a
    // match, so with several such roots the last one decides.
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
    // The overlay is already active when the dialog opens, so the dialog has to come out above
    // something that is on screen before it.
    dialog->TriggerModal("alert", "Disconnected from Servers. Error Info: Timeout");
    devices.RunSeconds(0.5);

    engine::SceneObject* close = world.FindObject("Canvas/Dialog/Close");
    ASSERT_NE(close, nullptr);
    engine::ScreenRect rect = close->GetComponent<engine::RectElement>()->WorldRect();
    auto hits = engine::UiHitTest(device, rect.Min + rect.Size * 0.5f);
    ASSERT_FALSE(hits.empty());
    // The first hit is the topmost one. It may be Close itself or another object within the
    // dialog, such as a child drawn over the button; a hit on the loading overlay is neither and
    // fails.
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
    // Bob's form is filled in only once his room list has arrived. Before that his device could
    // not tell that Lab exists, and the JOIN label expected below would depend on timing.
    ASSERT_TRUE(devices.RunUntil([&] {
        auto manager = NetworkingManager::Instance(bob);
        return manager && !manager->RoomNames.empty();
    }));
    Fill(bob, "Bob", "Lab");
    EXPECT_EQ(bobUser.Instruction(), "Room: Lab already exists!");
    EXPECT_EQ(bobUser.CreateJoinLabel(), "JOIN");
    bobUser.CreateJoinButton()->Click();
    ASSERT_TRUE(devices.RunUntil([&] { return bobUser.IsInRoomScene(); }));
    // Gives both devices a few frames to learn of each other. The expected count of 2 includes Bob
    // himself beside Ann.
    devices.Run(10);
    EXPECT_EQ(RoomDevices::Service(bob).Client().Peers().size(), 2u);

    // Leaving as the room does: leave (kept inactive for a while), back to the lobby.
    ASSERT_TRUE(RoomDevices::Service(bob).Client().LeaveRoom(true));
    RoomDevices::Service(bob).LoadScene(scenes::LOBBY_SCENE);
    ASSERT_TRUE(devices.RunUntil([&] { return bobUser.IsStartReady(); })) << bobUser.StartLabel();
    Start(bob);
    // Compares the whole list, so a missing Lab, a second entry for it or a leftover room would
    // keep the wait from ending well. Ann is still inside, which keeps the room in existence.
    ASSERT_TRUE(devices.RunUntil([&] {
        auto manager = NetworkingManager::Instance(bob);
        return manager && manager->RoomNames == std::vector<std::string>{"Lab"};
    }));
    // Has to be read before Fill below, which works on the same form.
    EXPECT_EQ(bobUser.NameInput()->Text(), "Bob") << "the stored name comes back";
    Fill(bob, "", "Lab");
    EXPECT_EQ(bobUser.CreateJoinLabel(), "JOIN");
    bobUser.CreateJoinButton()->Click();
    ASSERT_TRUE(devices.RunUntil([&] { return bobUser.IsInRoomScene(); }));
}

// Whether a panel is the one the user sees and presses: opaque and taking
// input, or (false) faded out and letting presses through.
bool IsPanelShown(engine::SceneObject& panel) {
    // The panel must carry an OpacityGroup, as the handle is used without a check; the same holds
    // for IsPanelHidden.
    auto group = panel.GetComponent<engine::OpacityGroup>();
    return panel.ActiveInHierarchy() && group->Opacity > 0.99f && group->Interactable;
}
// Not the plain opposite of IsPanelShown: halfway through a fade, at opacity 0.5, both return
// false. A test that expects either one must therefore let the fade finish first. An inactive
// panel counts as hidden whatever its opacity.
bool IsPanelHidden(engine::SceneObject& panel) {
    auto group = panel.GetComponent<engine::OpacityGroup>();
    return !panel.ActiveInHierarchy() || (group->Opacity < 0.01f && !group->Interactable);
}

// Back from the entry form: the phone's back key, held, and the menu's BACK
// entry both return to the start screen; a desktop has no back key.
TEST_F(LobbySceneTest, BackKeyAndTheMenusBackEntryLeaveTheEntryFormForTheStartScreen) {
    // GoesBack is the expected result for both panels at the end. Escape is sent in the phone row
    // and in the desktop row alike, so the device profile alone makes the difference.
    struct Case {
        const char* Name;
        bool Phone;
        bool ByMenu;
        bool GoesBack;
    };
    const Case cases[] = {
        {"a phone's back key", true, false, true},
        {"the menu's BACK entry", false, true, true},
        {"Escape on a desktop", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        RoomDevices net;
        engine::DeviceProfile profile = c.Phone ? testing::PhoneProfile() : engine::DeviceProfile{};
        engine::Device& device = net.Add("ann", profile);
        scenes::RegisterScenes(device);
        device.Scenes().Load(scenes::LOBBY_SCENE);
        // The fixture's Runner() would advance the fixture's own devices, not this row's, and the
        // wait for START would never see a frame pass here.
        LobbyUser::FrameRunner run = [&](const std::function<bool()>& condition,
                                         double maxSeconds) {
            return net.RunUntil(condition,
                                static_cast<int>(maxSeconds / RoomDevices::FRAME_SECONDS));
        };
        ASSERT_TRUE(LobbyUser(device).PressStart(run));
        engine::World& world = device.GetWorld();
        engine::SceneObject& start = *world.FindObject("Canvas/Screens/Start Screen");
        engine::SceneObject& entry = *world.FindObject("Canvas/Screens/Entry Screen");
        ASSERT_TRUE(IsPanelShown(entry));

        if (c.ByMenu) {
            ASSERT_TRUE(
                world.FindObject("Canvas/Menu Button")->GetComponent<engine::Button>()->Click());
            // Lets the menu open before its entry is clicked.
            net.RunSeconds(0.6);
            ASSERT_TRUE(world.FindObject("Canvas/Menu Panel/Back Entry")
                            ->GetComponent<engine::Button>()
                            ->Click());
        } else {
            auto& input = device.Service<engine::Input>();
            // The key stays down over 5 frames, so code that reads the input once a frame gets to
            // see it held; released at once, it could go unnoticed.
            input.PressKey(engine::Key::Escape);
            net.Run(5);
            input.ReleaseKey(engine::Key::Escape);
        }
        // The desktop row waits just as long, so its unchanged screens show that Escape did
        // nothing and not that a fade was still to come.
        net.RunSeconds(1.2);
        EXPECT_EQ(IsPanelShown(start), c.GoesBack);
        EXPECT_EQ(IsPanelHidden(entry), c.GoesBack);
    }
}

// The menu's HELP opens the help overlay on its first page, whose tab is
// lit; the tabs turn the pages; the link to the operator's web page shows
// only when one is set, and a page that cannot be opened (no browser
// launcher installed) is told in the dialog.
TEST_F(LobbySceneTest, HelpShowsTabbedPagesAndLinksTheOperatorsPageOnlyWhenOneIsSet) {
    struct Case {
        const char* Name;
        const char* HelpPage;
        bool Launcher;  // a browser launcher on PATH (the record stands in for it)
    };
    const Case cases[] = {
        {"no page set", "", true},
        {"a page set", "https://example.org/help", true},
        {"a page set, no launcher installed", "https://example.org/help", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        RoomDevices net;
        engine::Device& device = net.Add("ann");
        scenes::RegisterScenes(device);
        // The page address and the opener's mode are set before the lobby loads, so the scene
        // finds them in place however early it reads them.
        device.State<scenes::OperatorSettings>().HelpPage = c.HelpPage;
        device.Service<AddressOpener>().SetMode(c.Launcher ? AddressOpener::Mode::Record
                                                           : AddressOpener::Mode::Launch);
        device.Scenes().Load(scenes::LOBBY_SCENE);
        net.RunSeconds(0.5);
        engine::World& world = device.GetWorld();
        engine::SceneObject& help = *world.FindObject("Canvas/Help Panel");
        EXPECT_TRUE(IsPanelHidden(help)) << "the overlay begins hidden";

        ASSERT_TRUE(
            world.FindObject("Canvas/Menu Button")->GetComponent<engine::Button>()->Click());
        net.RunSeconds(0.6);
        ASSERT_TRUE(world.FindObject("Canvas/Menu Panel/Help Entry")
                        ->GetComponent<engine::Button>()
                        ->Click());
        net.RunSeconds(0.5);
        ASSERT_TRUE(IsPanelShown(help));
        engine::SceneObject& pages = *help.FindChild("Pages");
        engine::SceneObject& tabs = *help.FindChild("Tabs");
        // Tabs and pages are matched by their position among their siblings: child 1 of Tabs is
        // expected to show child 1 of Pages. Reordering one list without the other breaks the
        // checks below.
        auto tint = [&](std::size_t i) {
            return tabs.Child(i)->GetComponent<engine::ImageElement>()->Color;
        };
        EXPECT_TRUE(pages.Child(0)->ActiveSelf());
        EXPECT_EQ(tint(0), HelpPanelManager::ACTIVE_TAB_COLOR);
        EXPECT_EQ(tint(1), HelpPanelManager::INACTIVE_TAB_COLOR);
        ASSERT_TRUE(tabs.Child(1)->GetComponent<engine::Button>()->Click());
        // A single frame is enough here, as pages are switched by activating them and not by a
        // fade.
        net.Frame();
        EXPECT_FALSE(pages.Child(0)->ActiveSelf());
        EXPECT_TRUE(pages.Child(1)->ActiveSelf());
        EXPECT_EQ(tint(0), HelpPanelManager::INACTIVE_TAB_COLOR);
        EXPECT_EQ(tint(1), HelpPanelManager::ACTIVE_TAB_COLOR);

        engine::SceneObject& link = *help.FindChild("Web Page Button");
        EXPECT_EQ(link.ActiveInHierarchy(), *c.HelpPage != '\0');
        if (link.ActiveInHierarchy()) {
            // The value is copied into a string because setenv may overwrite or move the storage
            // that getenv points to.
            const char* path = std::getenv("PATH");
            const std::string savedPath = path != nullptr ? path : "";
            testing::TempFolder empty("vellumbra-no-launcher");
            // With PATH naming an empty folder no launcher can be found, whatever the machine
            // running the test has installed. PATH belongs to the whole process, so it is put back
            // straight after the click, and the search for a launcher has to happen within that
            // click.
            setenv("PATH", empty.Path().c_str(), 1);
            ASSERT_TRUE(link.GetComponent<engine::Button>()->Click());
            setenv("PATH", savedPath.c_str(), 1);
            net.RunSeconds(0.5);
            auto dialog = ModalManager::Instance(device);
            // rfind with start position 0 tests for a prefix, leaving the rest of the message
            // free. The dialog must also be active, since text alone does not show that the user
            // was told.
            const bool told =
                dialog->_modal->ActiveInHierarchy() &&
                dialog->_message->Text.rfind("The help page could not be opened. ", 0) == 0;
            EXPECT_EQ(told, !c.Launcher) << dialog->_message->Text;
            if (c.Launcher) {
                // ElementsAre asks for exactly one address, so opening the page twice on one click
                // would fail too.
                EXPECT_THAT(device.Service<AddressOpener>().Opened(),
                            ::testing::ElementsAre(c.HelpPage));
            }
        }
        ASSERT_TRUE(help.FindChild("Close Button")->GetComponent<engine::Button>()->Click());
        net.RunSeconds(0.5);
        EXPECT_TRUE(IsPanelHidden(help));
    }
}

}  // namespace
}  // namespace vellumbra
