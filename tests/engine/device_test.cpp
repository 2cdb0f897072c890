/*
 * Drives engine devices through TestDevice and checks what is kept per device and in which order
 * hooks run. The first tests compare two devices, read answers set in a profile and restart a
 * device. The scene and template tests attach Probe components that append label.Hook strings to a
 * record, then compare it entry by entry, so both missing and extra hooks fail. Some effects
 * appear at once and others when a frame is stepped, so the place of each StepFrame call matters.
 * Whatever a destroy hook writes to must outlive the device, since its teardown runs those hooks.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/probe.hpp"
#include "support/test_device.hpp"

namespace vellumbra::engine {
namespace {

using testing::Probe;
using ::testing::ElementsAre;

// What a feature would keep class-level: a single instance and a counter.
struct ManagerState {
    Handle<Component> Instance;
    int Created = 0;
};

// The pattern is to change the first device, then read the second, which must still show its
// defaults.
TEST(DeviceTest, TwoDevicesInOneProcessShareNoState) {
    DeviceProfile seeded;
    seeded.Seed = 1;
    testing::TestDevice first{"first", seeded};
    testing::TestDevice second{"second", seeded};

    first->State<ManagerState>().Created = 3;
    EXPECT_EQ(second->State<ManagerState>().Created, 0);

    first->GetSettings().SetString("name", "Ann");
    EXPECT_EQ(second->GetSettings().GetString("name", "none"), "none");

    first->GetClock().SetTimeScale(0.5);
    // The second device is not stepped in this test, so a frame count above 0 could come only from
    // shared state.
    first->StepFrames(3, 0.1);
    EXPECT_EQ(second->GetClock().FrameCount(), 0u);
    EXPECT_DOUBLE_EQ(second->GetClock().TimeScale(), 1.0);

    LogCapture secondLog(second->GetLog());
    first->GetLog().Info("only on the first");
    EXPECT_TRUE(secondLog.Lines().empty());

    // Same seed, same sequence; drawing on one does not move the other.
    const std::uint64_t a = first->GetRandom().Next();
    EXPECT_EQ(second->GetRandom().Next(), a);
    first->GetRandom().Next();
    // This compares the third draw of the first device with the second draw of the second, so the
    // extra draw above must have shifted just one of the sequences.
    EXPECT_NE(first->GetRandom().Next(), second->GetRandom().Next());

    first->GetWorld().CreateObject("Only here");
    EXPECT_EQ(second->GetWorld().FindObject("Only here"), nullptr);
}

TEST(DeviceTest, PlatformAnswersComeFromTheProfile) {
    DeviceProfile profile;
    profile.IsDesktopBuild = false;
    profile.IsAndroid = true;
    profile.DeviceModel = "Pixel 9";
    profile.TargetFrameRate = 30;
    testing::TestDevice phone{"phone", profile};
    EXPECT_FALSE(phone->IsDesktopBuild());
    EXPECT_TRUE(phone->IsAndroid());
    EXPECT_FALSE(phone->IsDevelopmentEditor());
    EXPECT_EQ(phone->DeviceModel(), "Pixel 9");
    EXPECT_EQ(phone->TargetFrameRate(), 30);
    // The arrow reaches the engine device and the dot the test wrapper; both must name the same
    // folder.
    EXPECT_EQ(phone->DataFolder(), phone.DataFolder());
}

TEST(DeviceTest, SettingsSurviveARestartOfTheDevice) {
    testing::TestDevice device{"restart"};
    device->GetSettings().SetString("name", "Ann");
    device->GetSettings().SetInt("screenshot_number", 4);
    // Settings are fetched through the wrapper again after this call, so no reference from before
    // the restart is used.
    device.Restart();
    EXPECT_EQ(device->GetSettings().GetString("name"), "Ann");
    EXPECT_EQ(device->GetSettings().GetInt("screenshot_number"), 4);
}

class SceneLoadTest : public ::testing::Test {
protected:
    // Declared before the device: the device's teardown runs destroy hooks that record.
    std::vector<std::string> record;
    testing::TestDevice device{"scenes"};

    void SetUp() override {
        // The builders capture the fixture and run when their scene loads, so their probes write
        // to the record declared above.
        device->Scenes().Register(0, "lobby", [this](World& world) {
            world.CreateObject("LobbyThing")->AddComponent<Probe>(record, "lobby");
            auto carrier = world.CreateObject("Carrier");
            carrier->AddComponent<Probe>(record, "carrier");
            carrier->KeepAcrossSceneLoads();
        });
        device->Scenes().Register(1, "room", [this](World& world) {
            world.CreateObject("RoomThing")->AddComponent<Probe>(record, "room");
        });
    }
};

TEST_F(SceneLoadTest, LoadingReplacesTheSceneButKeepsMarkedObjects) {
    device->Scenes().Load(0);
    // This frame gets the first-frame hooks out of the way, so the cleared record later starts
    // with Update and holds no Start for the lobby or the carrier.
    device->StepFrame(0.001);
    record.clear();

    // Neither scene has index -1, so finding 1 later proves that the event was raised.
    int loadedIndex = -1;
    device->Scenes().SceneLoaded.Subscribe([&](int index) { loadedIndex = index; });
    // Asked inside a frame: applied at that frame's end.
    auto trigger = device->GetWorld().FindObject("LobbyThing")->GetComponent<Probe>();
    trigger->WhenUpdated = [](Probe& self) { self.GetDevice().Scenes().Load(1); };
    device->StepFrame(0.001);

    // carrier.Update follows lobby.Update, so the load requested inside the lobby's update waited
    // for the other updates. The carrier gets no Disable or Destroy, and the room reaches Start in
    // this frame but not Update.
    EXPECT_THAT(record, ElementsAre("lobby.Update", "carrier.Update", "lobby.Disable", "lobby.Destroy",
                                    "room.Create", "room.Enable", "room.Start"));
    EXPECT_EQ(loadedIndex, 1);
    EXPECT_EQ(device->Scenes().ActiveSceneIndex(), 1);
    EXPECT_EQ(device->Scenes().ActiveSceneName(), "room");
    EXPECT_NE(device->GetWorld().FindObject("Carrier"), nullptr);
    EXPECT_EQ(device->GetWorld().FindObject("LobbyThing"), nullptr);
}

TEST_F(SceneLoadTest, UnknownSceneIsLoggedAndIgnored) {
    device->Scenes().Load(0);
    LogCapture log(device->GetLog());
    device->Scenes().Load(7);
    EXPECT_TRUE(log.ContainsAt(LogLevel::Error, "No scene with index 7 is registered; nothing loaded"));
    EXPECT_EQ(device->Scenes().ActiveSceneIndex(), 0);
}

TEST(TemplateTest, InstanceIsBuiltPosedAndPreparedBeforeItsCreationHooks) {
    std::vector<std::string> record;  // outlives the device, whose teardown records
    testing::TestDevice device{"templates"};
    device->Templates().Register("AvatarPlayer", [&](World& world, SceneObject* parent) {
        auto root = world.CreateObject("AvatarPlayer", parent);
        auto head = world.CreateObject("Head", root.Get());
        auto probe = head->AddComponent<Probe>(record, "head");
        // This hook is set after AddComponent yet still runs, because creation hooks are held back
        // until the builder has returned, the root is posed and the prepare callback has run.
        probe->WhenCreated = [&](Probe& self) {
            // Only the root is given a pose, so reading 2,3 from the head shows that the head
            // follows its parent.
            Vector3 p = self.Object().Position();
            record.push_back("at " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)));
        };
        return root;
    });
    auto instance = device->Templates().Instantiate(
        "AvatarPlayer", {2, 3, 0}, math::Identity(), nullptr,
        [&](SceneObject& root) { record.push_back("prepare " + root.Name()); });
    ASSERT_TRUE(instance);
    EXPECT_THAT(record, ElementsAre("prepare AvatarPlayer", "head.Create", "at 2,3", "head.Enable"));
    device->StepFrame();
    // The record was not cleared, so the first four entries must stand unchanged and the frame
    // adds just Start and Update.
    EXPECT_THAT(record, ElementsAre("prepare AvatarPlayer", "head.Create", "at 2,3", "head.Enable",
                                    "head.Start", "head.Update"));

    LogCapture log(device->GetLog());
    EXPECT_FALSE(device->Templates().Instantiate("Missing", {}, math::Identity()));
    EXPECT_TRUE(log.ContainsAt(LogLevel::Error, "No template named \"Missing\"; nothing instantiated"));
}

// A service that counts frames through a phase hook and outlives every object.
struct FrameCounter {
    explicit FrameCounter(Device& device) : Owner(device) {
        // The hook holds a pointer to this object, so the destructor has to remove it before the
        // memory goes.
        Hook = device.AddPhaseHook(FramePhase::Input, [this] { ++Frames; });
    }
    // Uses the device, so a service must be destroyed while the device can still remove phase
    // hooks.
    ~FrameCounter() { Owner.RemovePhaseHook(FramePhase::Input, Hook); }
    Device& Owner;
    SubscriptionId Hook;
    int Frames = 0;
};

TEST(DeviceServiceTest, ServiceIsMadeOnceAndOutlivesTheObjectsThatUseIt) {
    // Declared outside the device's scope because the destroy hook writes it during teardown; -1
    // would mean that the hook did not run.
    int framesSeenAtDestroy = -1;
    struct User : Component {
        int* Seen = nullptr;
        // Three frames are counted before teardown, so reading 3 here needs the original service:
        // one made afresh would report 0.
        void OnDestroy() override { *Seen = GetDevice().Service<FrameCounter>().Frames; }
    };
    {
        testing::TestDevice device{"services"};
        EXPECT_FALSE(device->HasService<FrameCounter>());
        FrameCounter& counter = device->Service<FrameCounter>();
        // Comparing addresses shows that the second request returns the same object, not a new
        // one.
        EXPECT_EQ(&device->Service<FrameCounter>(), &counter);
        device->GetWorld().CreateObject("User")->AddComponent<User>()->Seen = &framesSeenAtDestroy;
        device->StepFrames(3);
    }
    EXPECT_EQ(framesSeenAtDestroy, 3);
}

}  // namespace
}  // namespace vellumbra::engine
