/*
 * Drives a RoomEnvironmentManager through the buttons it builds, and checks which mode objects are
 * on, what the status text and tag lookups answer, and how often the update is raised. ModeRoom
 * builds a small scene on a test device. The tests step a first frame, in which the manager
 * switches its modes off, before they press anything. A press runs the button's click action, the
 * manager changes its modes and raises the update, and the fixture counts it. OnModes then reads
 * the result back while comparing status, object flags and button colours.
 */
#include "modes/room_environment_manager.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "modes/room_mode_properties.hpp"
#include "support/probe.hpp"
#include "support/test_device.hpp"

namespace vellumbra {
namespace {

using engine::Handle;
using engine::SceneObject;

// OnModes compares button colours with these two exactly, so they have to stay different from each
// other and from the template's colour.
const engine::Vector4 BASE{0.2f, 0.2f, 0.2f, 1.0f};
const engine::Vector4 SELECTED{1.0f, 0.5f, 0.0f, 1.0f};

// Describes one mode object to build. Without properties no RoomModeProperties is added, so the
// tag, title and pickable flag of such an entry go unused.
struct ModeSpec {
    std::string ObjectName;
    bool HasProperties = true;
    std::string Tag;
    std::string Title;
    bool Pickable = false;
};

// The scene's usual modes: 0 a base layer, then party, word game, a pickable
// table, and one without properties.
std::vector<ModeSpec> UsualModes() {
    // The position in this list is the mode number that Press and the expected sets use, so
    // reordering entries changes the meaning of the cases below.
    return {
        {"Base", true, "base", "Base", true},
        {"Party", true, "party", "Party", false},
        {"Words", true, "wordgames", "Word games", false},
        {"Tables", true, "tables", "Tables", true},
        {"Plain", false, "", "", false},
    };
}

// A device with a room of a mode parent, a button container and the manager,
// built as a scene is; a probe made after the manager records the state
// between the manager's start and its first frame.
struct ModeRoom {
    explicit ModeRoom(const std::vector<ModeSpec>& modes, const std::string& name = "modes")
        : testDevice(name) {
        engine::World& world = device.GetWorld();
        engine::BuildScope build(world);
        Handle<SceneObject> root = world.CreateObject("Room");
        modeParent = world.CreateObject("Modes", root.Get());
        for (const ModeSpec& mode : modes) {
            Handle<SceneObject> object = world.CreateObject(mode.ObjectName, modeParent.Get());
            if (mode.HasProperties) {
                auto properties = object->AddComponent<RoomModeProperties>();
                properties->RoomTag = mode.Tag;
                properties->RoomTitle = mode.Title;
                properties->Pickable = mode.Pickable;
            }
            // The objects are built switched off, so the true flags that the probe finds at the
            // start must come from the manager.
            object->SetActive(false);
        }
        buttons = world.CreateObject("ModeButtons", root.Get());
        manager = root->AddComponent<RoomEnvironmentManager>();
        manager->_modeObjectsParent = modeParent;
        manager->_uiOptionsParent = buttons;
        manager->_baseColor = BASE;
        manager->_selectedColor = SELECTED;
        manager->_modeButtonTemplate = [](engine::World& w, SceneObject* parent) {
            Handle<SceneObject> button = w.CreateObject("ModeButton", parent);
            // The scale, image colour and text set in this template all differ from what the tests
            // expect on a finished button, so a value the manager fails to replace shows up.
            button->SetLocalScale(engine::Vector3(0.5f));
            button->AddComponent<engine::ImageElement>(nullptr, engine::Vector4(0.9f));
            auto control = button->AddComponent<engine::Button>();
            // A run-time action a template might carry; the manager drops it.
            control->AddClickAction([] { ADD_FAILURE() << "the template's own action ran"; });
            w.CreateObject("Text", button.Get())->AddComponent<engine::Label>("template text");
            return button;
        };
        auto probe = root->AddComponent<testing::Probe>(hooks, "probe");
        probe->RecordUpdates = false;
        probe->WhenStarted = [this](testing::Probe&) {
            for (std::size_t i = 0; i < modeParent->ChildCount(); ++i) {
                activeAtStart.push_back(modeParent->Child(i)->ActiveSelf());
            }
            updatesAtStart = updates;
        };
        // Subscribed before any frame is stepped, so the update of the first-frame reset is
        // counted too. Tests that count only presses set the counter back to 0 first.
        RoomEnvironmentManager::RoomModeUpdate(device).Subscribe([this] { ++updates; });
    }

    SceneObject& ModeObject(std::size_t i) { return *modeParent->Child(i); }
    SceneObject& ButtonObject(std::size_t i) { return *buttons->Child(i); }
    engine::Vector4 ButtonColor(std::size_t i) {
        return ButtonObject(i).GetComponent<engine::ImageElement>()->Color;
    }
    // The fatal assertion leaves only this helper. If a click is refused the failure is recorded,
    // but the calling test carries on.
    void Press(std::size_t i) {
        ASSERT_TRUE(ButtonObject(i).GetComponent<engine::Button>()->Click());
    }

    // The invariants that hold after every change: status equals the objects'
    // flags, the selected colour marks exactly the modes that are on.
    std::set<std::size_t> OnModes() {
        std::set<std::size_t> on;
        // Runs over the parent's present children but indexes ModeStatus and the buttons, which
        // cover only the modes known at the start. It must not be called once a child has been
        // added later.
        for (std::size_t i = 0; i < modeParent->ChildCount(); ++i) {
            SCOPED_TRACE("mode " + std::to_string(i));
            EXPECT_EQ(manager->ModeStatus[i], ModeObject(i).ActiveSelf());
            EXPECT_EQ(ButtonColor(i), manager->ModeStatus[i] ? SELECTED : BASE);
            if (manager->ModeStatus[i]) {
                on.insert(i);
            }
        }
        return on;
    }

    // What the probe and the subscriber write outlives the device, whose
    // teardown still runs their hooks.
    std::vector<std::string> hooks;
    std::vector<bool> activeAtStart;
    int updates = 0;
    // Starts at -1 so that a probe that never started is told apart from one that saw no updates.
    int updatesAtStart = -1;
    testing::TestDevice testDevice;
    // Bound to the device inside testDevice, so it has to be declared after it: members are
    // initialised in declaration order.
    engine::Device& device = *testDevice;
    Handle<SceneObject> modeParent;
    Handle<SceneObject> buttons;
    Handle<RoomEnvironmentManager> manager;
};

TEST(ModeRoom, ModesAreOnUntilTheFirstFrameThenAllOffWithOneUpdate) {
    ModeRoom room(UsualModes());
    engine::Device& device = room.device;
    ASSERT_EQ(RoomEnvironmentManager::Instance(device), room.manager);
    device.StepFrame();

    EXPECT_EQ(room.activeAtStart, std::vector<bool>(5, true));
    EXPECT_EQ(room.updatesAtStart, 0);
    EXPECT_EQ(room.updates, 1) << "the first-frame reset raises the update once";
    EXPECT_EQ(room.OnModes(), std::set<std::size_t>{});
    device.StepFrames(3);
    EXPECT_EQ(room.updates, 1) << "the reset runs only in the first frame";

    // A mode without properties takes its object's name plus "_button" as its name, so "Plain"
    // becomes "Plain_button". The same text then serves as its label.
    EXPECT_EQ(room.manager->ModeName,
              (std::vector<std::string>{"base", "party", "wordgames", "tables", "Plain_button"}));
    EXPECT_EQ(room.manager->ModePickStatus, (std::vector<bool>{true, false, false, true, false}));
    const char* names[] = {"Base_button", "Party_button", "Words_button", "Tables_button",
                           "Plain_button"};
    const char* labels[] = {"Base", "Party", "Word games", "Tables", "Plain_button"};
    ASSERT_EQ(room.buttons->ChildCount(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        SceneObject& button = room.ButtonObject(i);
        EXPECT_EQ(button.Name(), names[i]);
        EXPECT_EQ(button.GetComponentInChildren<engine::Label>()->Text, labels[i]);
        EXPECT_EQ(button.LocalScale(), engine::Vector3(1.0f));
        // Exactly one action is left: two would mean the template's own was kept beside the
        // manager's, and none that the button does nothing.
        EXPECT_EQ(button.GetComponent<engine::Button>()->RunTimeClickActionCount(), 1u);
    }
}

// Modes other than 0 exclude one another, mode 0 switches independently of them, and a second
// press switches a mode off. Each press raises one update, however many modes it changes.
TEST(ModeRoom, PressesFollowTheExclusivityRulesAndRaiseOneUpdateEach) {
    struct Case {
        const char* name;
        std::vector<std::size_t> presses;
        std::set<std::size_t> on;
        // The text has a "name: True" or "name: False" entry for each mode after 0, in mode order,
        // and each entry ends in a comma and a space, the last one included.
        std::string status;
        // True only while a pickable mode other than 0 is on. Mode 0 is marked pickable too, yet
        // the first case expects false with it alone on.
        bool pickable;
    };
    // Traced for presses 0, 2, 1: the modes on go from {0} to {0, 2} to {0, 1}, because mode 1
    // replaces mode 2 and leaves mode 0 alone. That makes three updates.
    const Case cases[] = {
        {"mode 0 alone",
         {0},
         {0},
         "party: False, wordgames: False, tables: False, Plain_button: False, ",
         false},
        {"modes 0 and 2 on, then mode 1",
         {0, 2, 1},
         {0, 1},
         "party: True, wordgames: False, tables: False, Plain_button: False, ",
         false},
        {"mode 2 pressed twice",
         {2, 2},
         {},
         "party: False, wordgames: False, tables: False, Plain_button: False, ",
         false},
        {"mode 0 pressed while mode 3 is on",
         {3, 0},
         {0, 3},
         "party: False, wordgames: False, tables: True, Plain_button: False, ",
         true},
        {"mode 0 off again leaves mode 3",
         {3, 0, 0},
         {3},
         "party: False, wordgames: False, tables: True, Plain_button: False, ",
         true},
        {"mode 1 after mode 3",
         {3, 1},
         {1},
         "party: True, wordgames: False, tables: False, Plain_button: False, ",
         false},
        {"a mode without properties",
         {4},
         {4},
         "party: False, wordgames: False, tables: False, Plain_button: True, ",
         false},
        {"mode 3 off after mode 0 and 3",
         {0, 3, 3},
         {0},
         "party: False, wordgames: False, tables: False, Plain_button: False, ",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new room for each case, so no mode stays on from the one before.
        ModeRoom room(UsualModes());
        room.device.StepFrame();
        // Drops the update raised by the first-frame reset, leaving one per press to compare.
        room.updates = 0;
        for (std::size_t press : c.presses) {
            room.Press(press);
        }
        EXPECT_EQ(room.updates, static_cast<int>(c.presses.size()));
        EXPECT_EQ(room.OnModes(), c.on);
        EXPECT_EQ(room.manager->CurrentStatus(), c.status);
        EXPECT_EQ(room.manager->CheckIsPickable(), c.pickable);
        // CheckMode does answer for mode 0, which the status text leaves out.
        EXPECT_EQ(room.manager->CheckMode("base"), c.on.count(0) == 1);
    }
}

// The handler queries the manager from inside the update, so the flags must be final before it is
// raised. Going from mode 1 to mode 2 gives a single entry with both changes in it, never a state
// with both or neither on.
TEST(ModeRoom, SubscribersReadTheNewStateWhenTheUpdateArrives) {
    ModeRoom room(UsualModes());
    engine::Device& device = room.device;
    std::vector<std::string> seen;
    RoomEnvironmentManager::RoomModeUpdate(device).Subscribe([&] {
        seen.push_back(room.manager->CurrentStatus() +
                       (room.manager->CheckMode("party") ? "| party" : "| no party"));
    });
    device.StepFrame();
    room.Press(1);
    room.Press(2);
    EXPECT_EQ(seen,
              (std::vector<std::string>{
                  "party: False, wordgames: False, tables: False, Plain_button: False, | no party",
                  "party: True, wordgames: False, tables: False, Plain_button: False, | party",
                  "party: False, wordgames: True, tables: False, Plain_button: False, | no party",
              }));
}

// Mode 0 is on here, pickable and tagged, yet only CheckMode takes notice of it.
TEST(ModeRoom, WithOnlyModeZeroNothingIsReportedOrPickable) {
    ModeRoom room({{"Base", true, "base", "Base", true}});
    engine::Device& device = room.device;
    device.StepFrame();
    room.Press(0);
    EXPECT_TRUE(room.manager->CheckMode("base"));
    EXPECT_EQ(room.manager->CurrentStatus(), "");
    EXPECT_FALSE(room.manager->CheckIsPickable());
    EXPECT_FALSE(room.manager->GetModeObject("base"));
}

// Three modes share a tag. CheckMode looks from mode 0 and answers for the first match alone,
// while GetModeObject looks from mode 1.
TEST(ModeRoom, TagLookupsAnswerForTheFirstMatchAndLeaveModeZeroToCheckMode) {
    ModeRoom room({{"Base", true, "party", "Base", false},
                   {"PartyA", true, "party", "Party A", false},
                   {"PartyB", true, "party", "Party B", false},
                   {"Words", true, "wordgames", "Words", false}});
    engine::Device& device = room.device;
    device.StepFrame();
    // Switches on PartyB, the third holder of the tag, which neither lookup reaches.
    room.Press(2);
    // Mode 0 carries the tag first, and is off.
    EXPECT_FALSE(room.manager->CheckMode("party"));
    // Gives PartyA, the first match after mode 0, although PartyB is the one that is on.
    EXPECT_EQ(room.manager->GetModeObject("party"), room.ModeObject(1).Self());
    room.Press(0);
    EXPECT_TRUE(room.manager->CheckMode("party"));

    struct Lookup {
        const char* tag;
        bool on;
        SceneObject* object;
    };
    // Tags are matched with their case: "Party" finds nothing where "party" would.
    const Lookup lookups[] = {
        {"wordgames", false, &room.ModeObject(3)},
        {"Party", false, nullptr},
        {"", false, nullptr},
        {"nothing", false, nullptr},
    };
    for (const Lookup& l : lookups) {
        SCOPED_TRACE(l.tag);
        EXPECT_EQ(room.manager->CheckMode(l.tag), l.on);
        EXPECT_EQ(room.manager->GetModeObject(l.tag).Get(), l.object);
    }
    room.Press(3);
    EXPECT_TRUE(room.manager->CheckMode("wordgames"));
}

TEST(ModeRoom, AMissingModeParentGivesAnEmptyStatusAndAWarning) {
    ModeRoom room({});
    engine::Device& device = room.device;
    engine::LogCapture log(device.GetLog());
    // Cleared after the fixture has set it but before the first frame, and with the log capture
    // already in place, so the warning is caught.
    room.manager->_modeObjectsParent = {};
    device.StepFrame();
    EXPECT_EQ(room.manager->CurrentStatus(), "");
    EXPECT_FALSE(room.manager->CheckMode("party"));
    EXPECT_FALSE(room.manager->CheckIsPickable());
    EXPECT_FALSE(room.manager->GetModeObject("party"));
    EXPECT_TRUE(log.ContainsAt(engine::LogLevel::Warning,
                               "RoomEnvironmentManager on \"Room\" has no mode parent"));
}

TEST(ModeRoom, AnIndexWithNoModeIsLoggedAndChangesNothing) {
    ModeRoom room(UsualModes());
    engine::Device& device = room.device;
    device.StepFrame();
    room.Press(2);
    room.updates = 0;
    engine::LogCapture log(device.GetLog());
    // Valid numbers run from 0 to 4, so -1 and 5 lie just outside either end. The manager is
    // called directly because no button exists for such a number.
    for (int index : {-1, 5, 1000}) {
        room.manager->ToggleModeObjects(index);
    }
    EXPECT_EQ(log.Texts(), (std::vector<std::string>{
                               "There is no room mode -1 to switch; 5 modes are known",
                               "There is no room mode 5 to switch; 5 modes are known",
                               "There is no room mode 1000 to switch; 5 modes are known",
                           }));
    EXPECT_EQ(room.updates, 0);
    EXPECT_EQ(room.OnModes(), std::set<std::size_t>{2});
}

TEST(ModeRoom, ModesAddedAfterTheStartAreLeftOutOfTheLoops) {
    ModeRoom room(UsualModes());
    engine::Device& device = room.device;
    device.StepFrame();
    // Becomes the sixth child, while the manager keeps the five entries it made at its start.
    // OnModes is avoided below since it would index a sixth.
    device.GetWorld().CreateObject("Late", room.modeParent.Get());
    room.Press(3);
    EXPECT_EQ(room.manager->CurrentStatus(),
              "party: False, wordgames: False, tables: True, Plain_button: False, ");
    EXPECT_EQ(room.manager->ModeStatus.size(), 5u);
}

TEST(ModeRoom, ASecondManagerRemovesItselfAndLeavesTheFirstAndItsSubscribers) {
    ModeRoom room(UsualModes());
    engine::Device& device = room.device;
    device.StepFrame();
    int heard = 0;
    // Subscribed before the duplicate appears, so hearing the later press shows that the
    // duplicate's removal did not clear the first manager's subscribers.
    RoomEnvironmentManager::RoomModeUpdate(device).Subscribe([&] { ++heard; });

    Handle<SceneObject> other = device.GetWorld().CreateObject("OtherManager");
    Handle<RoomEnvironmentManager> duplicate = other->AddComponent<RoomEnvironmentManager>();
    // Checked before any frame is stepped: the duplicate is already gone when AddComponent
    // returns.
    EXPECT_FALSE(duplicate);
    device.StepFrame();
    EXPECT_EQ(RoomEnvironmentManager::Instance(device), room.manager);
    EXPECT_EQ(room.buttons->ChildCount(), 5u) << "the duplicate builds no buttons";
    room.Press(1);
    EXPECT_EQ(heard, 1);

    // The manager sits on the room's root object. Once it is destroyed, both the instance and the
    // update's handlers must be gone.
    room.manager->Object().Destroy();
    device.StepFrame();
    EXPECT_FALSE(RoomEnvironmentManager::Instance(device));
    EXPECT_EQ(RoomEnvironmentManager::RoomModeUpdate(device).HandlerCount(), 0u);
}

// Presses on the two devices are interleaved, so modes or subscribers shared between them would
// show up in the other's sets and counts.
TEST(ModeDevices, EachDeviceKeepsItsOwnModesAndALaterDeviceStartsWithAllOff) {
    ModeRoom a(UsualModes(), "first");
    ModeRoom b(UsualModes(), "second");
    a.device.StepFrame();
    b.device.StepFrame();
    a.Press(0);
    a.Press(1);
    b.Press(3);
    a.device.StepFrame();
    b.device.StepFrame();
    EXPECT_EQ(a.OnModes(), (std::set<std::size_t>{0, 1}));
    EXPECT_EQ(b.OnModes(), std::set<std::size_t>{3});
    // One update from the first-frame reset plus two presses; the second device has one plus one.
    EXPECT_EQ(a.updates, 3);
    EXPECT_EQ(b.updates, 2);

    // Built while the first two still have modes on, so any state carried over would appear here.
    ModeRoom c(UsualModes(), "later");
    c.device.StepFrame();
    EXPECT_EQ(c.OnModes(), std::set<std::size_t>{});
    EXPECT_EQ(c.manager->CurrentStatus(),
              "party: False, wordgames: False, tables: False, Plain_button: False, ");
}

}  // namespace
}  // namespace vellumbra
