/*
 * Checks when component hooks run and in what order, from scene load through frames to removal.
 * Probe components append entries such as "p.Update" to one shared record, which the tests compare
 * with the full expected sequence. Outside a scene load or build scope, Create and Enable run as
 * soon as a component is added to an active object or its object is activated. Start and the
 * updates come with the frames, while removal cuts off handles at once and leaves Disable and
 * Destroy to the end of the frame.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/probe.hpp"
#include "support/test_device.hpp"

namespace vellumbra::engine {
namespace {

using testing::Probe;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr double FRAME = 0.01;  // shorter than a physics step, so frames show no fixed step unless asked

// A component whose creation hook reads a field the builder sets after adding it.
class Configured : public Component {
public:
    int Value = 0;
    // Starts at a value that neither the default 0 nor a builder sets here, so a hook that did not
    // run is told apart from one that ran too early.
    int SeenAtCreate = -1;

protected:
    void OnCreate() override { SeenAtCreate = Value; }
};

class LifecycleTest : public ::testing::Test {
protected:
    // Declared before the device: the device's teardown runs destroy hooks that record.
    std::vector<std::string> record;
    testing::TestDevice device{"lifecycle"};
    World& world = device->GetWorld();

    // Every probe writes to the same record, so the entries show the order across components.
    // Fixed updates are left out unless asked for, which keeps them from cluttering the other
    // tests.
    Handle<Probe> AddProbe(SceneObject& object, const std::string& label, bool fixedUpdates = false) {
        auto probe = object.AddComponent<Probe>(record, label);
        probe->RecordFixedUpdates = fixedUpdates;
        return probe;
    }
};

TEST_F(LifecycleTest, SceneLoadCreatesEverythingThenStartsEverythingThenUpdates) {
    Handle<Configured> configured;
    device->Scenes().Register(0, "lobby", [&](World& w) {
        auto a = w.CreateObject("A");
        AddProbe(*a, "a1", true);
        AddProbe(*a, "a2", true);
        auto b = w.CreateObject("B", a.Get());
        AddProbe(*b, "b1", true);
        configured = b->AddComponent<Configured>();
        configured->Value = 7;
    });
    device->Scenes().Load(0);
    EXPECT_THAT(record, ElementsAre("a1.Create", "a1.Enable", "a2.Create", "a2.Enable", "b1.Create",
                                    "b1.Enable", "a1.Start", "a2.Start", "b1.Start"));
    // The builder set Value after AddComponent returned, so seeing 7 and not 0 shows that creation
    // waited until the builder had finished.
    EXPECT_EQ(configured->SeenAtCreate, 7);

    record.clear();
    // A frame as long as one fixed step gives one FixedUpdate per probe, and all of them come
    // before the first Update.
    device->StepFrame(Clock::FIXED_DELTA_TIME);
    EXPECT_THAT(record, ElementsAre("a1.FixedUpdate", "a2.FixedUpdate", "b1.FixedUpdate", "a1.Update",
                                    "a2.Update", "b1.Update"));
}

TEST_F(LifecycleTest, ComponentOnInactiveObjectIsCreatedWhenFirstActivated) {
    auto object = world.CreateObject("Hidden");
    object->SetActive(false);
    AddProbe(*object, "p");
    device->StepFrames(2, FRAME);
    EXPECT_THAT(record, IsEmpty());

    object->SetActive(true);
    // Both hooks run inside SetActive, before any frame is stepped.
    EXPECT_THAT(record, ElementsAre("p.Create", "p.Enable"));
    device->StepFrame(FRAME);
    EXPECT_THAT(record, ElementsAre("p.Create", "p.Enable", "p.Start", "p.Update"));

    record.clear();
    object->SetActive(false);
    object->SetActive(true);
    device->StepFrame(FRAME);
    // Created and started once only.
    EXPECT_THAT(record, ElementsAre("p.Disable", "p.Enable", "p.Update"));
}

TEST_F(LifecycleTest, ChildOfInactiveParentWaitsForTheParent) {
    auto parent = world.CreateObject("Parent");
    parent->SetActive(false);
    auto child = world.CreateObject("Child", parent.Get());
    AddProbe(*child, "c");
    // The child's own flag stays true; only the inactive parent keeps it inactive in the
    // hierarchy.
    EXPECT_TRUE(child->ActiveSelf());
    EXPECT_FALSE(child->ActiveInHierarchy());
    parent->SetActive(true);
    EXPECT_TRUE(child->ActiveInHierarchy());
    EXPECT_THAT(record, ElementsAre("c.Create", "c.Enable"));
}

TEST_F(LifecycleTest, DuplicateRemovingItselfInCreationFinishesThatStepOnly) {
    auto object = world.CreateObject("Manager");
    Handle<Probe> duplicate;
    {
        // Holds creation back until the scope closes, which leaves time to set WhenCreated after
        // the probe is added.
        BuildScope build(world);
        duplicate = AddProbe(*object, "dup");
        duplicate->WhenCreated = [&](Probe& self) {
            self.Remove();
            record.push_back("dup.rest of creation");
        };
        AddProbe(*object, "other");
    }
    EXPECT_FALSE(duplicate) << "a removed component tests as gone at once";
    device->StepFrames(2, FRAME);
    // The removed probe gets neither Enable nor Start, and so no Disable before its Destroy. That
    // Destroy falls at the end of the first frame, between the two updates of the other probe,
    // which goes on undisturbed.
    EXPECT_THAT(record, ElementsAre("dup.Create", "dup.rest of creation", "other.Create", "other.Enable",
                                    "other.Start", "other.Update", "dup.Destroy", "other.Update"));
}

TEST_F(LifecycleTest, ComponentRemovedDuringUpdateFinishesTheHookAndIsFreedAtFrameEnd) {
    auto object = world.CreateObject("Object");
    auto probe = AddProbe(*object, "p");
    probe->WhenUpdated = [&](Probe& self) {
        self.Remove();
        record.push_back("p.after remove");
    };
    device->StepFrame(FRAME);
    // Remove does not interrupt the running hook: its last line is recorded before Disable and
    // Destroy.
    EXPECT_THAT(record, ElementsAre("p.Create", "p.Enable", "p.Start", "p.Update", "p.after remove",
                                    "p.Disable", "p.Destroy"));
    EXPECT_EQ(object->ComponentCount(), 0u);
    EXPECT_EQ(world.ComponentCount(), 0u);
    record.clear();
    device->StepFrame(FRAME);
    EXPECT_THAT(record, IsEmpty());
}

TEST_F(LifecycleTest, DestroyedObjectTestsAsGoneAtOnceWithChildrenAndComponents) {
    auto parent = world.CreateObject("Parent");
    auto child = world.CreateObject("Child", parent.Get());
    auto probe = AddProbe(*child, "c");
    // A handle to the base type must go dead together with the handle it was made from.
    Handle<Component> asComponent = probe;

    parent->Destroy();
    EXPECT_FALSE(parent);
    EXPECT_FALSE(child);
    EXPECT_FALSE(probe);
    EXPECT_FALSE(asComponent);
    EXPECT_EQ(world.Roots().size(), 0u) << "a destroyed object leaves the hierarchy at once";

    device->StepFrame(FRAME);
    EXPECT_THAT(record, ElementsAre("c.Create", "c.Enable", "c.Disable", "c.Destroy"));
    EXPECT_EQ(world.ObjectCount(), 0u);

    // The freed slots are reused; the old handles must not name the new objects.
    auto reused = world.CreateObject("Reused");
    // Two objects were freed, so two are created to take up both slots.
    world.CreateObject("ReusedChild", reused.Get());
    EXPECT_FALSE(parent);
    EXPECT_FALSE(child);
    EXPECT_TRUE(reused);
    EXPECT_FALSE(parent == reused);
}

// Destroying `first` runs a hook that destroys `second` while the flush is under way. Both must be
// gone after one frame, so the flush has to take in work added during it.
TEST_F(LifecycleTest, DestroyInDestroyHookIsAppliedInTheSameFlush) {
    auto first = world.CreateObject("First");
    auto second = world.CreateObject("Second");
    AddProbe(*second, "second");
    AddProbe(*first, "first");
    struct DestroyOther : Component {
        Handle<SceneObject> Other;
        void OnDestroy() override {
            // The other object may already be gone, in which case the handle tests false.
            if (Other) {
                Other->Destroy();
            }
        }
    };
    first->AddComponent<DestroyOther>()->Other = second;
    first->Destroy();
    device->StepFrame(FRAME);
    EXPECT_EQ(world.ObjectCount(), 0u);
    // `first` was destroyed before the frame: it never starts.
    EXPECT_THAT(record, ElementsAre("second.Create", "second.Enable", "first.Create", "first.Enable",
                                    "second.Start", "second.Update", "first.Disable", "first.Destroy",
                                    "second.Disable", "second.Destroy"));
}

TEST_F(LifecycleTest, DisablingAComponentStopsItsHooksUntilEnabledAgain) {
    auto object = world.CreateObject("Object");
    auto probe = AddProbe(*object, "p");
    device->StepFrame(FRAME);
    probe->SetEnabled(false);
    device->StepFrame(FRAME);
    probe->SetEnabled(true);
    device->StepFrame(FRAME);
    // The frame stepped while disabled adds no entry. Enabling again brings Enable and Update but
    // no second Start.
    EXPECT_THAT(record, ElementsAre("p.Create", "p.Enable", "p.Start", "p.Update", "p.Disable", "p.Enable",
                                    "p.Update"));
}

TEST_F(LifecycleTest, ComponentAddedDuringUpdateStartsNextFrame) {
    auto object = world.CreateObject("Object");
    auto adder = AddProbe(*object, "adder");
    adder->WhenUpdated = [&](Probe& self) {
        // Adds one probe only; without this check every update would add another.
        if (self.Object().ComponentCount() == 1) {
            AddProbe(self.Object(), "added");
        }
    };
    device->StepFrames(2, FRAME);
    // The new probe is created and enabled inside the adder's first Update. Its Start opens the
    // second frame, before any Update there.
    EXPECT_THAT(record, ElementsAre("adder.Create", "adder.Enable", "adder.Start", "adder.Update",
                                    "added.Create", "added.Enable", "added.Start", "adder.Update",
                                    "added.Update"));
}

TEST_F(LifecycleTest, FrameRunsItsStepsInOrder) {
    auto object = world.CreateObject("Object");
    auto probe = AddProbe(*object, "p", true);
    // The first pair spells out its type, which the plain braces after it need to be converted.
    for (auto [phase, name] : {std::pair{FramePhase::Input, "Input"}, {FramePhase::Deliver, "Deliver"},
                               {FramePhase::PhysicsStep, "PhysicsStep"},
                               {FramePhase::AfterUpdate, "AfterUpdate"}, {FramePhase::Write, "Write"},
                               {FramePhase::Draw, "Draw"}}) {
        // Each hook owns a copy of the name, because it runs long after the loop has ended.
        device->AddPhaseHook(phase, [this, name = std::string(name)] { record.push_back(name); });
    }
    probe->WhenStarted = [&](Probe& self) {
        // The lambda captures nothing and takes the record as a parameter. A coroutine keeps its
        // parameters across suspension, but captures would live in the lambda object, which is
        // gone by the time the routine resumes.
        self.StartRoutine([](std::vector<std::string>& out) -> Routine {
            co_await NextFrame{};
            out.push_back("routine");
            co_await EndOfFrame{};
            out.push_back("end of frame");
        }(record));
    };
    probe->WhenUpdated = [](Probe& self) {
        // Removes the probe in the second frame, the one being recorded, so that its Disable and
        // Destroy show where the flush falls: after Draw.
        if (self.GetDevice().GetClock().FrameCount() == 2) {
            self.Remove();
        }
    };
    device->StepFrame(FRAME);
    // Drops the first frame, which holds the one-time Create, Enable and Start.
    record.clear();
    device->StepFrame(Clock::FIXED_DELTA_TIME);
    EXPECT_THAT(record, ElementsAre("Input", "Deliver", "p.FixedUpdate", "PhysicsStep", "p.Update",
                                    "AfterUpdate", "Write", "Draw", "p.Disable", "p.Destroy"));
}

TEST_F(LifecycleTest, RoutinesRunAfterUpdatesAndEndOfFrameAfterDraw) {
    auto object = world.CreateObject("Object");
    auto probe = AddProbe(*object, "p");
    device->AddPhaseHook(FramePhase::Draw, [this] { record.push_back("Draw"); });
    probe->StartRoutine([](std::vector<std::string>& out) -> Routine {
        co_await NextFrame{};
        out.push_back("routine");
        co_await EndOfFrame{};
        out.push_back("end of frame");
    }(record));
    // Leaves out Create and Enable, which ran when the probe was added.
    record.clear();
    device->StepFrame(FRAME);
    // The routine was started before the frame, so NextFrame resumes it in this one, after the
    // updates. EndOfFrame then holds it until Draw is done.
    EXPECT_THAT(record, ElementsAre("p.Start", "p.Update", "routine", "Draw", "end of frame"));
}

}  // namespace
}  // namespace vellumbra::engine
