// Panels closed and opened again before their fade-out has ended: the fade-out
// that completes after the reopening must leave the reopened panel usable.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "scenes/lobby_controls.hpp"
#include "scenes/scenes.hpp"
#include "scenes/ui_builder.hpp"
#include "support/room_devices.hpp"
#include "ui/help_panel_manager.hpp"

namespace vellumbra {
namespace {

using LobbyUser = scenes::LobbyControls;
using testing::RoomDevices;

// A help overlay with one page and its tab, opened from a button of its own.
void BuildHelpOverlay(engine::World& world) {
    // The scope lives until the end of the function, so every field of the manager is assigned
    // before it closes.
    engine::BuildScope build(world);
    // The canvas is dereferenced unchecked, so a scene that has one must be loaded first; the test
    // calls this only after Enter.
    engine::SceneObject& canvas = *world.FindObject("Canvas");
    auto open = scenes::CreateButton(world, "Help Open", &canvas, {20, 20}, {120, 50}, "HELP");
    scenes::Panel overlay =
        scenes::CreatePanel(world, "Help Overlay", &canvas, {200, 100}, {800, 500});
    auto close = scenes::CreateButton(world, "Help Close", overlay.Object.Get(), {640, 430},
                                      {140, 50}, "CLOSE");
    auto pages = engine::CreateUiObject(world, "Pages", overlay.Object.Get(), {0, 0}, {800, 400});
    engine::CreateUiObject(world, "Page", &pages->Object(), {0, 0}, {800, 400});
    auto tabs = engine::CreateUiObject(world, "Tabs", overlay.Object.Get(), {0, 430}, {600, 50});
    scenes::CreateButton(world, "Tab", &tabs->Object(), {0, 0}, {140, 50}, "ONE");
    auto help = world.CreateObject("Help Manager", &canvas)->AddComponent<HelpPanelManager>();
    help->_helpPanel = overlay.Fader;
    help->_helpMenuButton = open;
    help->_closeButton = close;
    // The manager is given the parents of the pages and tabs, not the single page and tab under
    // them.
    help->_helpPanels = pages->Object().Self();
    help->_helpButtons = tabs->Object().Self();
}

// One row of the parameterised test: where to go, what to add there, what to press and what must
// work afterwards. The strings are object paths from the scene's root.
struct ReopenCase {
    const char* Name;
    bool InRoom;
    // Empty for a panel the scene already has. The test checks it before calling, as calling an
    // empty std::function throws.
    std::function<void(engine::World&)> Build;
    // The buttons that open and close the panel (one button may do both).
    const char* Open;
    const char* Close;
    // Controls of the panel that must take presses once it is open again.
    std::vector<const char*> Controls;

    // GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure
    // instead of the struct's raw bytes.
    friend void PrintTo(const ReopenCase& c, std::ostream* out) { *out << c.Name; }
};

class ReopenedPanelsTest : public ::testing::TestWithParam<ReopenCase> {
protected:
    RoomDevices devices;

    // Brings one device through the lobby's start screen and, for inRoom, on into a newly created
    // room. Scenes are registered before the first load, which looks one up. The checks are EXPECT
    // because ASSERT needs a function that returns void.
    engine::Device& Enter(bool inRoom) {
        engine::Device& device = devices.Add("ann");
        scenes::RegisterScenes(device);
        device.Scenes().Load(scenes::LOBBY_SCENE);
        LobbyUser user(device);
        // LobbyControls gives its limits in seconds while RunUntil counts frames, hence the
        // division.
        auto run = [this](const std::function<bool()>& condition, double maxSeconds) {
            return devices.RunUntil(condition,
                                    static_cast<int>(maxSeconds / RoomDevices::FRAME_SECONDS));
        };
        EXPECT_TRUE(user.PressStart(run));
        if (inRoom) {
            EXPECT_EQ(user.AskForRoom(run, "Ann", "Lab"), "CREATE");
            user.CreateJoinButton()->Click();
            EXPECT_TRUE(devices.RunUntil([&] { return user.IsInRoomScene(); }));
            devices.RunSeconds(2.0);
        }
        return device;
    }
    // A failed ASSERT here returns from Press alone; the calling test runs on.
    static void Press(engine::Device& device, const char* path) {
        engine::SceneObject* object = device.GetWorld().FindObject(path);
        ASSERT_NE(object, nullptr) << path;
        EXPECT_TRUE(object->GetComponent<engine::Button>()->Click()) << path;
    }
};

// The pauses carry the test: 0.5 s lets the panel open, 0.1 s after closing falls inside the
// fade-out, and 0.8 s after reopening gives the old fade-out time to complete before the controls
// are checked. A longer pause after closing would test an ordinary reopening instead.
TEST_P(ReopenedPanelsTest, APanelReopenedDuringItsFadeOutStaysUsable) {
    const ReopenCase& c = GetParam();
    engine::Device& device = Enter(c.InRoom);
    if (c.Build) {
        c.Build(device.GetWorld());
    }
    devices.RunSeconds(0.5);

    Press(device, c.Open);
    devices.RunSeconds(0.5);
    Press(device, c.Close);
    devices.RunSeconds(0.1);
    // For the menu this is the third press of the same button: open, close, open.
    Press(device, c.Open);
    devices.RunSeconds(0.8);

    for (const char* path : c.Controls) {
        SCOPED_TRACE(path);
        engine::SceneObject* object = device.GetWorld().FindObject(path);
        ASSERT_NE(object, nullptr);
        auto control = object->GetComponent<engine::UiControl>();
        engine::ScreenRect rect = object->GetComponent<engine::RectElement>()->WorldRect();
        // Asks at the control's centre, so a 140 by 50 button is probed 70 and 25 in from its Min
        // corner. Another control answering there, or none, fails the comparison.
        EXPECT_EQ(device.Service<engine::UiEvents>().ControlAt(rect.Min + rect.Size * 0.5f),
                  control)
            << "a press there reaches the control";
        EXPECT_TRUE(control->IsInteractableInHierarchy());
    }
}

// The closing lambda makes each case's Name the test's suffix, as in ".../LeaveDialog", so names
// must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    LobbyAndRoom, ReopenedPanelsTest,
    ::testing::Values(ReopenCase{"LeaveDialog",
                                 true,
                                 nullptr,
                                 "Canvas/Leave Button",
                                 "Canvas/Dialog/Close",
                                 {"Canvas/Dialog/Close", "Canvas/Dialog/Main Action"}},
                      ReopenCase{"Menu",
                                 false,
                                 nullptr,
                                 "Canvas/Menu Button",
                                 "Canvas/Menu Button",
                                 {"Canvas/Menu Panel/Help Entry", "Canvas/Menu Panel/Back Entry"}},
                      ReopenCase{
                          "Help",
                          false,
                          BuildHelpOverlay,
                          "Canvas/Help Open",
                          "Canvas/Help Overlay/Help Close",
                          {"Canvas/Help Overlay/Help Close", "Canvas/Help Overlay/Tabs/Tab"}}),
    [](const ::testing::TestParamInfo<ReopenCase>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace vellumbra
