/*
 * Checks when coroutine routines start, resume and end. A component starts a routine, which runs
 * straight to its first wait; after that it goes on only while frames are stepped. The tests
 * mostly write to a shared record, often with the frame number, and compare it with the expected
 * order. Routines belong to their component and its object, so deactivating the object or removing
 * the component ends them, while disabling the component does not.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "support/test_device.hpp"

namespace vellumbra::engine {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// At full speed a wait of 0.25 seconds ends between the second frame (0.2) and the third (0.3), so
// small rounding errors in adding up 0.1 cannot change the frame it resumes in.
constexpr double ROUTINE_FRAME = 0.1;

// Needs no members: it exists because routines are started through a component.
class Host : public Component {};

// Records "label@frame" each time it resumes from `wait`.
template <class Wait>
Routine Waiter(std::vector<std::string>& out, const Clock& clock, std::string label, Wait wait,
               int times = 1) {
    for (int i = 0; i < times; ++i) {
        // A new copy of the wait is awaited in each round, so `wait` stays as it was passed. `out`
        // and `clock` are references kept across suspensions and must outlive the routine; the
        // label and the wait are held by value.
        co_await Wait(wait);
        out.push_back(label + "@" + std::to_string(clock.FrameCount()));
    }
}

class RoutineTest : public ::testing::Test {
protected:
    // Declared before the device so that it is destroyed after it: a routine still suspended at
    // the end of a test holds a reference to this vector.
    std::vector<std::string> record;
    testing::TestDevice device{"routines"};
    World& world = device->GetWorld();
    Handle<SceneObject> object = world.CreateObject("Host");
    Handle<Host> host = object->AddComponent<Host>();
    const Clock& clock = device->GetClock();
};

TEST_F(RoutineTest, RoutineRunsAtOnceUntilItsFirstWait) {
    // The lambda captures nothing and takes the record as a parameter. The lambda object dies at
    // the end of this statement while the coroutine lives on, so a capture would be left dangling
    // after the first wait.
    host->StartRoutine([](std::vector<std::string>& out) -> Routine {
        out.push_back("before");
        co_await NextFrame{};
        out.push_back("after");
    }(record));
    EXPECT_THAT(record, ElementsAre("before"));
    device->StepFrame(ROUTINE_FRAME);
    EXPECT_THAT(record, ElementsAre("before", "after"));
}

struct WaitCase {
    const char* Name;
    // Builds the routine late, because the record and the clock it needs exist only once the test
    // body runs.
    std::function<Routine(std::vector<std::string>&, const Clock&)> Make;
    double TimeScale;
    std::vector<std::string> Expected;
};

class RoutineWaitTest : public ::testing::TestWithParam<WaitCase> {};

TEST_P(RoutineWaitTest, ResumesInTheFrameItsWaitIsOver) {
    const WaitCase& c = GetParam();
    testing::TestDevice device{"routine-wait"};
    auto host = device->GetWorld().CreateObject("Host")->AddComponent<Host>();
    // The scale is set before the routine starts, so the wait runs at it from the beginning.
    device->GetClock().SetTimeScale(c.TimeScale);
    std::vector<std::string> record;
    host->StartRoutine(c.Make(record, device->GetClock()));
    // Six frames go past the latest expected resume, in frame 5, so a routine that resumed once
    // too often would show in the record.
    device->StepFrames(6, ROUTINE_FRAME);
    EXPECT_EQ(record, c.Expected);
}

// At half speed a frame adds 0.05, so 0.25 is reached in frame 5 and the wait ends on reaching its
// time, not only on passing it. Real seconds count 0.1 a frame even at scale 0 and end in frame 3.
// EndOfFrame awaited twice gives frames 1 and 2: a second wait made at the end of a frame lasts
// until the end of the next.
INSTANTIATE_TEST_SUITE_P(
    Waits, RoutineWaitTest,
    ::testing::Values(
        WaitCase{"ZeroSecondsStillWaitsAFrame",
                 [](auto& out, auto& clock) { return Waiter(out, clock, "w", WaitSeconds{0}); }, 1.0, {"w@1"}},
        WaitCase{"NextFrame", [](auto& out, auto& clock) { return Waiter(out, clock, "w", NextFrame{}, 2); },
                 1.0, {"w@1", "w@2"}},
        WaitCase{"GameSeconds",
                 [](auto& out, auto& clock) { return Waiter(out, clock, "w", WaitSeconds{0.25}); }, 1.0,
                 {"w@3"}},
        WaitCase{"GameSecondsAtHalfSpeed",
                 [](auto& out, auto& clock) { return Waiter(out, clock, "w", WaitSeconds{0.25}); }, 0.5,
                 {"w@5"}},
        WaitCase{"RealSecondsIgnoreTheTimeScale",
                 [](auto& out, auto& clock) { return Waiter(out, clock, "w", WaitRealSeconds{0.25}); }, 0.0,
                 {"w@3"}},
        WaitCase{"EndOfFrameResumesInTheSameFrame",
                 [](auto& out, auto& clock) { return Waiter(out, clock, "w", EndOfFrame{}, 2); }, 1.0,
                 {"w@1", "w@2"}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(RoutineTest, RoutinesResumingInTheSameFrameKeepTheirStartOrder) {
    // A hide started before a show, both after zero seconds: the object ends shown.
    auto target = world.CreateObject("Panel");
    auto setActiveAfter = [](Handle<SceneObject> panel, double delay, bool active) -> Routine {
        co_await WaitSeconds{delay};
        panel->SetActive(active);
    };
    // Both waits are over in the same frame, so the later start runs last and its SetActive
    // stands.
    host->StartRoutine(setActiveAfter(target, 0.0, false));
    host->StartRoutine(setActiveAfter(target, 0.0, true));
    device->StepFrame(ROUTINE_FRAME);
    EXPECT_TRUE(target->ActiveSelf());

    // Started in the opposite order, the hide wins.
    host->StartRoutine(setActiveAfter(target, 0.0, true));
    host->StartRoutine(setActiveAfter(target, 0.0, false));
    device->StepFrame(ROUTINE_FRAME);
    EXPECT_FALSE(target->ActiveSelf());
}

TEST_F(RoutineTest, WaitUntilChecksFromTheNextFrameOn) {
    bool ready = true;
    host->StartRoutine(Waiter(record, clock, "until", WaitUntil{[&] { return ready; }}));
    // The condition is already true, yet nothing is recorded: WaitUntil does not test it at the
    // start. It is made false before the first frame, so frames 1 to 3 find it false and frame 4
    // lets the routine go on.
    EXPECT_THAT(record, IsEmpty());
    ready = false;
    device->StepFrames(3, ROUTINE_FRAME);
    EXPECT_THAT(record, IsEmpty());
    ready = true;
    device->StepFrame(ROUTINE_FRAME);
    EXPECT_THAT(record, ElementsAre("until@4"));
}

TEST_F(RoutineTest, AwaitedRoutineRunsToCompletionFirst) {
    auto inner = [](std::vector<std::string>& out) -> Routine {
        out.push_back("inner start");
        co_await NextFrame{};
        out.push_back("inner end");
    };
    // `inner` is captured by reference, which works because both lambdas are named locals that
    // outlive the frames stepped below.
    auto outer = [&inner](std::vector<std::string>& out) -> Routine {
        out.push_back("outer start");
        co_await inner(out);
        out.push_back("outer after inner");
        co_await NextFrame{};
        out.push_back("outer end");
    };
    host->StartRoutine(outer(record));
    // Two NextFrame waits lie on the path, and three frames are stepped. The record has no frame
    // numbers here, so the test fixes the order of the steps but not the frame of each.
    device->StepFrames(3, ROUTINE_FRAME);
    EXPECT_THAT(record, ElementsAre("outer start", "inner start", "inner end", "outer after inner", "outer end"));
}

TEST_F(RoutineTest, RoutinesEndWhenTheirObjectIsDeactivatedOrTheComponentRemoved) {
    // A hundred rounds cannot run out in the few frames stepped, so the routine can only end by
    // being ended.
    host->StartRoutine(Waiter(record, clock, "a", NextFrame{}, 100));
    device->StepFrame(ROUTINE_FRAME);
    object->SetActive(false);
    object->SetActive(true);
    device->StepFrames(2, ROUTINE_FRAME);
    EXPECT_THAT(record, ElementsAre("a@1")) << "reactivating does not bring a routine back";
    EXPECT_EQ(world.Routines().ActiveCount(), 0u);

    host->StartRoutine(Waiter(record, clock, "b", NextFrame{}, 100));
    // Removal comes before the next frame, so "b" never gets past its first wait and leaves no
    // entry.
    host->Remove();
    device->StepFrames(2, ROUTINE_FRAME);
    EXPECT_THAT(record, ElementsAre("a@1"));
}

TEST_F(RoutineTest, DisablingTheComponentDoesNotEndItsRoutines) {
    host->StartRoutine(Waiter(record, clock, "a", NextFrame{}, 2));
    // Unlike deactivating the object, this leaves the routine running to its natural end.
    host->SetEnabled(false);
    device->StepFrames(2, ROUTINE_FRAME);
    EXPECT_THAT(record, ElementsAre("a@1", "a@2"));
}

TEST_F(RoutineTest, StopEndsOneRoutineByHandle) {
    RoutineHandle a = host->StartRoutine(Waiter(record, clock, "a", NextFrame{}, 3));
    host->StartRoutine(Waiter(record, clock, "b", NextFrame{}, 3));
    device->StepFrame(ROUTINE_FRAME);
    // Takes effect at once: IsRunning is false before another frame is stepped. The other routine
    // on the same component carries on.
    host->StopRoutine(a);
    EXPECT_FALSE(world.Routines().IsRunning(a));
    device->StepFrame(ROUTINE_FRAME);
    EXPECT_THAT(record, ElementsAre("a@1", "b@1", "b@2"));
}

TEST_F(RoutineTest, RoutineThatDeactivatesItsOwnObjectNeverResumes) {
    auto selfHide = [](Handle<SceneObject> self, std::vector<std::string>& out) -> Routine {
        co_await NextFrame{};
        // Ending the routine does not cut off the step that is running. The code goes on to the
        // next co_await, and it is there that the routine stops for good.
        self->SetActive(false);
        out.push_back("finished the step that hid it");
        co_await NextFrame{};
        out.push_back("resumed after hiding");
    };
    host->StartRoutine(selfHide(object, record));
    device->StepFrames(3, ROUTINE_FRAME);
    EXPECT_THAT(record, ElementsAre("finished the step that hid it"));
}

TEST_F(RoutineTest, ExceptionEndsTheRoutineAndIsLogged) {
    LogCapture log(device->GetLog());
    host->StartRoutine([]() -> Routine {
        co_await NextFrame{};
        throw std::runtime_error("boom");
    }());
    // The throw happens in the first frame. The second shows that stepping still works afterwards,
    // and the exception does not reach the caller.
    device->StepFrames(2, ROUTINE_FRAME);
    EXPECT_TRUE(log.ContainsAt(LogLevel::Error, "Routine ended by an exception: boom"));
    EXPECT_EQ(world.Routines().ActiveCount(), 0u);
}

TEST_F(RoutineTest, InactiveComponentStartsNothing) {
    object->SetActive(false);
    // The returned handle tests false. Waiter records nothing before its first wait, so the handle
    // and the count are what show that nothing was started.
    EXPECT_FALSE(host->StartRoutine(Waiter(record, clock, "a", NextFrame{})));
    EXPECT_EQ(world.Routines().ActiveCount(), 0u);
}

}  // namespace
}  // namespace vellumbra::engine
