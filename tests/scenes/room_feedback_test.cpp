// Feedback in the room over the in-process network: notices when someone
// enters or leaves and when H hides or R shows the local user, the roster of
// who is in the room, and the mode buttons' mark of the modes that are on.

#include <gtest/gtest.h>

#include <set>

#include "modes/room_environment_manager.hpp"
#include "players/player_handler.hpp"
#include "scenes/lobby_controls.hpp"
#include "scenes/scenes.hpp"
#include "session/experience_manager.hpp"
#include "support/room_devices.hpp"
#include "ui/notice_panel.hpp"

namespace vellumbra {
namespace {

using LobbyUser = scenes::LobbyControls;
using testing::RoomDevices;

// Each device added here goes straight to the lobby; Enter then takes it into the room "Lab" as
// far as having its own avatar.
class RoomFeedbackTest : public ::testing::Test {
protected:
    engine::Device& Add(const std::string& name) {
        engine::Device& device = devices.Add(name);
        scenes::RegisterScenes(device);
        device.Scenes().Load(scenes::LOBBY_SCENE);
        return device;
    }
    LobbyUser::FrameRunner Runner() {
        return [this](const std::function<bool()>& condition, double maxSeconds) {
            return devices.RunUntil(condition,
                                    static_cast<int>(maxSeconds / RoomDevices::FRAME_SECONDS));
        };
    }
    // The expected text is what the lobby's button offers for the room: CREATE for the first to
    // enter, JOIN once someone is inside. A failed ASSERT leaves only this helper, not the test.
    void Enter(engine::Device& device, const std::string& name, const std::string& expected) {
        LobbyUser user(device);
        ASSERT_TRUE(user.PressStart(Runner()));
        ASSERT_EQ(user.AskForRoom(Runner(), name, "Lab"), expected);
        user.CreateJoinButton()->Click();
        ASSERT_TRUE(devices.RunUntil([&] { return user.IsInRoomScene(); }));
        // Must follow the wait for the room scene, since the session's instance is dereferenced
        // without a check. Waiting for the player lets callers read the roster straight away.
        ASSERT_TRUE(devices.RunUntil(
            [&] { return ExperienceManager::Instance(device)->IsPlayerInstantiated(); }, 300));
    }
    // A missing panel gives a text of its own, so it cannot pass for a notice that has faded,
    // which reads as empty.
    static std::string Notice(engine::Device& device) {
        auto panel = NoticePanel::Instance(device);
        return panel ? panel->CurrentText() : "(no notice panel)";
    }
    static std::string Roster(engine::Device& device) {
        engine::SceneObject* roster = device.GetWorld().FindObject("Canvas/Roster Panel/Roster");
        return roster != nullptr ? roster->GetComponent<engine::Label>()->Text : "(no roster)";
    }
    // Waits until the device's notice reads `text`; says whether it did.
    bool SeesNotice(engine::Device& device, const std::string& text) {
        // The limit is 800 frames, enough for a notice that has to wait for an earlier one to end.
        return devices.RunUntil([&] { return Notice(device) == text; }, 800);
    }

    RoomDevices devices;
};

TEST_F(RoomFeedbackTest, APeerEnteringAndLeavingIsAnnouncedAndListedInTheRoster) {
    engine::Device& ann = Add("ann");
    engine::Device& bob = Add("bob");
    Enter(ann, "Ann", "CREATE");
    EXPECT_EQ(Roster(ann), "IN THE ROOM\nAnn (you)");

    Enter(bob, "Bob", "JOIN");
    EXPECT_TRUE(SeesNotice(ann, "Bob joined"));
    // One more frame, so that the roster may catch up with the notice before it is read.
    devices.Frame();
    EXPECT_EQ(Roster(ann), "IN THE ROOM\nAnn (you)\nBob");
    // Each device lists its own user first, so the two rosters differ in order as well as in the
    // "(you)" mark.
    EXPECT_EQ(Roster(bob), "IN THE ROOM\nBob (you)\nAnn");

    engine::World& world = bob.GetWorld();
    world.FindObject("Canvas/Leave Button")->GetComponent<engine::Button>()->Click();
    // Gives the leave dialog time to open before its main button is pressed.
    devices.RunSeconds(0.5);
    world.FindObject("Canvas/Dialog/Main Action")->GetComponent<engine::Button>()->Click();
    EXPECT_TRUE(SeesNotice(ann, "Bob left"));
    devices.Frame();
    EXPECT_EQ(Roster(ann), "IN THE ROOM\nAnn (you)");
    // The notice fades and goes.
    devices.RunSeconds(NoticePanel::SHOW_SECONDS + NoticePanel::FADE_SECONDS + 0.1);
    EXPECT_EQ(Notice(ann), "");
}

TEST_F(RoomFeedbackTest, HidingAndShowingOneselfWithHAndRIsAnnounced) {
    engine::Device& ann = Add("ann");
    Enter(ann, "Ann", "CREATE");
    auto& input = ann.Service<engine::Input>();
    // The key is held for one frame and released for another, so the frame loop sees both changes;
    // pressing and releasing without a frame between could go unnoticed.
    auto tap = [&](engine::Key key) {
        input.PressKey(key);
        devices.Frame();
        input.ReleaseKey(key);
        devices.Frame();
    };
    tap(engine::Key::H);
    EXPECT_EQ(Notice(ann), PlayerHandler::HIDDEN_NOTICE);
    EXPECT_STREQ(PlayerHandler::HIDDEN_NOTICE, "You are hidden from the others: R shows you again");
    tap(engine::Key::R);
    // It waits for the first to end.
    EXPECT_TRUE(SeesNotice(ann, PlayerHandler::SHOWN_NOTICE));
}

TEST_F(RoomFeedbackTest, ModeButtonsMarkExactlyTheModesThatAreOn) {
    engine::Device& ann = Add("ann");
    Enter(ann, "Ann", "CREATE");
    engine::SceneObject* row = ann.GetWorld().FindObject("Canvas/Mode Buttons");
    ASSERT_NE(row, nullptr);
    // Gives one digit per button in the row's order, 1 where the mark is shown: "10100" means
    // buttons 0 and 2.
    auto marks = [&] {
        std::string shown;
        for (std::size_t i = 0; i < row->ChildCount(); ++i) {
            shown += row->Child(i)->FindChild("On Mark")->ActiveSelf() ? '1' : '0';
        }
        return shown;
    };
    devices.Frame();
    EXPECT_EQ(marks(), "00000");
    auto manager = RoomEnvironmentManager::Instance(ann);
    manager->ToggleModeObjects(0);
    manager->ToggleModeObjects(2);
    devices.Frame();
    EXPECT_EQ(marks(), "10100");
    // Turning on mode 3 moves the mark from 2 to 3, while mode 0 keeps its own: "10100" becomes
    // "10010".
    manager->ToggleModeObjects(3);
    devices.Frame();
    EXPECT_EQ(marks(), "10010") << "modes 1 and above are exclusive";
}

// Regression: the party label showed as an empty white field in the corner,
// saying nothing of what it was for.
TEST_F(RoomFeedbackTest, EveryEmptyTextFieldOfTheModesSaysWhatItIsFor) {
    engine::Device& ann = Add("ann");
    Enter(ann, "Ann", "CREATE");
    auto manager = RoomEnvironmentManager::Instance(ann);
    // Gathers names over both checks, as no single combination of modes shows all the fields.
    // Being a set, it counts a field seen twice once.
    std::set<std::string> seen;
    auto check = [&] {
        devices.Frame();
        for (const auto& field : ann.GetWorld().FindComponents<engine::TextInput>()) {
            // Fields of modes that are off are skipped, so each mode must be switched on before a
            // check to be covered.
            if (field->IsActiveAndEnabled()) {
                seen.insert(field->Object().Name());
                EXPECT_FALSE(field->Placeholder.empty()) << field->Object().Name();
                // The placeholder must show exactly while the field is empty, and give way to
                // typed text.
                EXPECT_EQ(field->ShowsPlaceholder(), field->Text().empty())
                    << field->Object().Name();
            }
        }
    };
    manager->ToggleModeObjects(0);
    manager->ToggleModeObjects(1);
    check();
    // Modes 1 and above exclude each other, so this turns mode 1 off; its fields had to be checked
    // before.
    manager->ToggleModeObjects(2);
    check();
    // Comparing the whole set guards the loop itself: a field that never became active would
    // otherwise go unchecked without failing, and a newly added one has to be listed here.
    EXPECT_EQ(seen, (std::set<std::string>{"Timer Length", "Party Label", "Word Field",
                                           "Local Word Field"}));
}

}  // namespace
}  // namespace vellumbra
