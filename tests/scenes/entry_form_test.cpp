// The entry form as a keyboard user meets it: Tab between the two fields,
// Return presses CREATE or JOIN once it is offered, the fields show their
// character limits, and the avatar preview follows the choosers with the
// parts' readable names.

#include <gtest/gtest.h>

#include "players/avatar_catalog.hpp"
#include "players/avatar_preview.hpp"
#include "scenes/lobby_controls.hpp"
#include "scenes/scenes.hpp"
#include "support/room_devices.hpp"
#include "ui/character_counter.hpp"

namespace vellumbra {
namespace {

using LobbyUser = scenes::LobbyControls;
using testing::RoomDevices;

class EntryFormTest : public ::testing::Test {
protected:
    EntryFormTest() : device(devices.Add("ann")), user(device) {
        scenes::RegisterScenes(device);
        device.Scenes().Load(scenes::LOBBY_SCENE);
    }

    LobbyUser::FrameRunner Runner() {
        return [this](const std::function<bool()>& condition, double maxSeconds) {
            return devices.RunUntil(condition,
                                    static_cast<int>(maxSeconds / RoomDevices::FRAME_SECONDS));
        };
    }
    // A key tapped as the window feeds it: down for one frame, then up.
    void Tap(engine::Key key, bool shift = false) {
        auto& input = device.Service<engine::Input>();
        if (shift) {
            input.PressKey(engine::Key::LeftShift);
        }
        input.PressKey(key);
        devices.Frame();
        input.ReleaseKey(key);
        input.ReleaseKey(engine::Key::LeftShift);
        devices.Frame();
    }
    engine::TextInput* Focused() { return device.Service<engine::UiEvents>().FocusedInput().Get(); }
    template <class T>
    T* Find(const std::string& path) {
        engine::SceneObject* object = device.GetWorld().FindObject(path);
        return object != nullptr ? object->GetComponent<T>().Get() : nullptr;
    }

    RoomDevices devices;
    engine::Device& device;
    LobbyUser user;
};

TEST_F(EntryFormTest, TabStepsBetweenTheFieldsAndShiftTabStepsBack) {
    ASSERT_TRUE(user.PressStart(Runner()));
    EXPECT_EQ(Focused(), nullptr);
    Tap(engine::Key::Tab);
    EXPECT_EQ(Focused(), user.NameInput());
    Tap(engine::Key::Tab);
    EXPECT_EQ(Focused(), user.RoomInput());
    Tap(engine::Key::Tab);
    EXPECT_EQ(Focused(), user.NameInput()) << "Tab wraps around";
    Tap(engine::Key::Tab, true);
    EXPECT_EQ(Focused(), user.RoomInput()) << "Shift+Tab steps back";
}

// Return in a field submits it; the form presses its action only while the
// button is pressable, once however the key arrives (the window submits the
// field and feeds the key in the same frame).
TEST_F(EntryFormTest, ReturnPressesTheActionButtonOnlyOnceItIsOffered) {
    ASSERT_TRUE(user.PressStart(Runner()));
    int presses = 0;
    user.CreateJoinButton()->BindClickAction([&presses] { ++presses; });
    auto& ui = device.Service<engine::UiEvents>();

    ui.Focus(user.NameInput());
    ui.TypeText("Ann");
    Tap(engine::Key::Tab);
    ui.TypeText("Lab");
    // Checking: the button is off, and Return only ends the edit.
    ui.Submit();
    Tap(engine::Key::Return);
    EXPECT_EQ(presses, 0);
    EXPECT_EQ(Focused(), nullptr);
    EXPECT_FALSE(user.IsInRoomScene());

    ASSERT_TRUE(devices.RunUntil([&] { return user.CreateJoinLabel() == "CREATE"; }, 300));
    ui.Focus(user.RoomInput());
    auto& input = device.Service<engine::Input>();
    input.PressKey(engine::Key::Return);
    ui.Submit();
    devices.Frame();
    input.ReleaseKey(engine::Key::Return);
    EXPECT_EQ(presses, 1);
    ASSERT_TRUE(devices.RunUntil([&] { return user.IsInRoomScene(); }));
}

TEST_F(EntryFormTest, ReturnWithNoFieldFocusedPressesTheOfferedButton) {
    ASSERT_TRUE(user.PressStart(Runner()));
    ASSERT_EQ(user.AskForRoom(Runner(), "Ann", "Lab"), "CREATE");
    device.Service<engine::UiEvents>().Focus(nullptr);
    Tap(engine::Key::Return);
    ASSERT_TRUE(devices.RunUntil([&] { return user.IsInRoomScene(); }));
}

TEST_F(EntryFormTest, CountersShowTheCharactersUsedAndMarkAFullField) {
    ASSERT_TRUE(user.PressStart(Runner()));
    auto* counter = Find<engine::Label>("Canvas/Screens/Entry Screen/Name Input Counter");
    ASSERT_NE(counter, nullptr);
    const std::size_t limit = user.NameInput()->CharacterLimit();
    ASSERT_GT(limit, 0u);
    user.NameInput()->SetText("Zoë");
    devices.Frame();
    EXPECT_EQ(counter->Text, "3/" + std::to_string(limit));
    EXPECT_EQ(counter->Color, CharacterCounter::NORMAL_COLOR);
    user.NameInput()->SetText(std::string(limit + 5, 'x'));
    devices.Frame();
    EXPECT_EQ(counter->Text, std::to_string(limit) + "/" + std::to_string(limit));
    EXPECT_EQ(counter->Color, CharacterCounter::LIMIT_COLOR);
}

TEST_F(EntryFormTest, PreviewFollowsTheChoosersAndNamesThePartsReadably) {
    ASSERT_TRUE(user.PressStart(Runner()));
    const std::string form = "Canvas/Screens/Entry Screen/";
    auto* preview = Find<AvatarPreview>(form + "Avatar Preview");
    auto* caption = Find<engine::Label>(form + "Avatar Preview/Preview Caption");
    ASSERT_NE(preview, nullptr);
    ASSERT_NE(caption, nullptr);
    devices.Frame();
    EXPECT_EQ(caption->Text, "Round head, Coral, Ivory hands");
    auto* shownName =
        Find<engine::Label>(form + "Avatar Chooser/Head Row/Head/HeadRound/HeadRound Name");
    ASSERT_NE(shownName, nullptr);
    EXPECT_EQ(shownName->Text, "Round head");

    ASSERT_TRUE(Find<engine::Button>(form + "Avatar Chooser/Head Row/Head Next")->Click());
    ASSERT_TRUE(Find<engine::Button>(form + "Avatar Chooser/Color Row/Color Previous")->Click());
    devices.Frame();
    EXPECT_EQ(caption->Text, "Box head, Slate, Ivory hands");
    EXPECT_EQ(preview->_head->Picture, preview->_headPictures.at(1));
    EXPECT_EQ(preview->_body->Color, AvatarComponents()[1].Options.back().Color);
}

}  // namespace
}  // namespace vellumbra
