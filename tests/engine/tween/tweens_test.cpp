/*
 * Checks tweens, which move a value towards a target over game time, by stepping a test device
 * frame by frame and comparing the recorded writes and completions. Most tests animate one shared
 * float through a helper that notes each write under a label, so a record shows both the values
 * and the order in which several tweens ran. The rest cover cancelling, owners that are destroyed,
 * the time scale, and moves of scene objects. Expected numbers rely on frames of exactly 0.125
 * seconds.
 */
#include "vellumbra/engine/tween/tweens.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_device.hpp"

namespace vellumbra::engine {
namespace {

using ::testing::ElementsAre;

// Frames of an eighth of a second add up exactly, so delays and durations end
// on a frame.
constexpr double TWEEN_FRAME = 0.125;

class TweensTest : public ::testing::Test {
protected:
    // Declared first because the two references below are taken from it.
    testing::TestDevice device{"tweens"};
    Tweens& tweens = device->Service<Tweens>();
    World& world = device->GetWorld();

    float value = 0.0f;
    std::vector<std::string> record;

    void Step(int frames = 1) { device->StepFrames(frames, TWEEN_FRAME); }

    // A tween on `value` whose writes and completion are recorded under `label`.
    TweenBuilder Recorded(const std::string& label, float target, double seconds) {
        // The getter supplies the start value when the tween begins. std::to_string prints six
        // decimals and only the first five characters are kept, so values are cut and not rounded:
        // -3.125 is recorded as "-3.12" and 10 as "10.00".
        return tweens
            .Value([this] { return value; },
                   [this, label](float v) {
                       value = v;
                       record.push_back(label + "=" + std::to_string(v).substr(0, 5));
                   },
                   target, seconds)
            .OnComplete([this, label] { record.push_back(label + " done"); });
    }
};

TEST_F(TweensTest, FloatValueIsLinearByDefaultAndCompletesOnceAfterTheFinalWrite) {
    const TweenId id = Recorded("v", 8.0f, 0.5);
    EXPECT_TRUE(tweens.IsRunning(id));
    Step(4);
    EXPECT_THAT(record, ElementsAre("v=2.000", "v=4.000", "v=6.000", "v=8.000", "v done"));
    EXPECT_EQ(value, 8.0f);
    EXPECT_FALSE(tweens.IsRunning(id));

    value = 3.0f;
    Step(3);
    EXPECT_EQ(value, 3.0f) << "a completed tween writes no more";
    EXPECT_EQ(record.size(), 5u);
}

TEST_F(TweensTest, TheStartValueIsReadWhenTheDelayEnds) {
    // The frame in which the delay ends writes the start value itself. From 4 to 10 over eight
    // frames is 0.75 a frame, giving nine writes in all.
    const TweenId id = Recorded("v", 10.0f, 1.0).SetDelay(0.5);
    Step(3);  // 0.375 s: still waiting
    EXPECT_TRUE(record.empty());
    EXPECT_TRUE(tweens.IsRunning(id)) << "a tween in its delay is running";

    value = 4.0f;  // changed during the delay, by something else
    Step();        // 0.5 s: the delay ends
    Step(4);       // 1.0 s: half way
    EXPECT_EQ(value, 7.0f);
    Step(4);
    EXPECT_THAT(record, ElementsAre("v=4.000", "v=4.750", "v=5.500", "v=6.250", "v=7.000",
                                    "v=7.750", "v=8.500", "v=9.250", "v=10.00", "v done"));
}

TEST_F(TweensTest, OverlappingTweensEachWriteAndTheLaterMadeWritesLast) {
    // Tween a advances 1.25 a frame from its own start, whatever b writes in between. Tween b
    // reads its start in its first frame, not when it is made: half way from 3.75 to -10 is
    // -3.125, whereas starting from 2.5 would give -3.75.
    Recorded("a", 10.0f, 1.0);
    Step(2);                      // a: 2.5
    Recorded("b", -10.0f, 0.25);  // made at 0.25 s
    Step();
    // In each frame the earlier tween writes first, so b starts from a's 3.75
    // and b's value stands for the frame.
    EXPECT_THAT(record, ElementsAre("a=1.250", "a=2.500", "a=3.750", "b=-3.12"));
    EXPECT_EQ(value, -3.125f);
    record.clear();
    Step();
    EXPECT_THAT(record, ElementsAre("a=5.000", "b=-10.0", "b done"));
    record.clear();
    Step(4);
    // The one that ends last decides the final value.
    EXPECT_THAT(record, ElementsAre("a=6.250", "a=7.500", "a=8.750", "a=10.00", "a done"));
    EXPECT_EQ(value, 10.0f);
}

TEST_F(TweensTest, CompletionsRunInMakingOrderAndWhatTheyStartBeginsNextFrame) {
    Recorded("first", 1.0f, 0.125);
    // This OnComplete replaces the one set by the helper, otherwise "second done" would be
    // recorded twice. That is why the action records it itself.
    Recorded("second", 2.0f, 0.125).OnComplete([this] {
        record.push_back("second done");
        // A zero-length tween made now: written in the next frame, not this one.
        Recorded("chained", 5.0f, 0.0);
    });
    Recorded("third", 3.0f, 0.125);
    Step();
    // A completion runs straight after its own tween's last write, before the next tween writes.
    EXPECT_THAT(record, ElementsAre("first=1.000", "first done", "second=2.000", "second done",
                                    "third=3.000", "third done"));
    record.clear();
    Step();
    EXPECT_THAT(record, ElementsAre("chained=5.000", "chained done"));
}

TEST_F(TweensTest, ACompletionActionCanCancelALaterTween) {
    // Declared ahead and captured by reference, because the id is known only once the second tween
    // has been made. The action reads it later, during Step.
    TweenId later;
    Recorded("early", 1.0f, 0.125).OnComplete([&] {
        record.push_back("early done");
        EXPECT_TRUE(tweens.Cancel(later));
    });
    later = Recorded("later", 2.0f, 0.25);
    // The first frame completes the early tween and cancels the later one before its turn, so the
    // later one never writes, not even in that frame.
    Step(2);
    EXPECT_THAT(record, ElementsAre("early=1.000", "early done"));
    EXPECT_EQ(tweens.RunningCount(), 0u);
}

TEST_F(TweensTest, CancelStopsWithoutCompleting) {
    const TweenId id = Recorded("v", 10.0f, 1.0);
    Step(2);
    EXPECT_TRUE(tweens.Cancel(id));
    EXPECT_FALSE(tweens.IsRunning(id));
    EXPECT_FALSE(tweens.Cancel(id)) << "already cancelled";
    // A default-made id is accepted and simply gives false.
    EXPECT_FALSE(tweens.Cancel(TweenId{})) << "names no tween";
    Step(10);
    EXPECT_THAT(record, ElementsAre("v=1.250", "v=2.500"));
}

TEST_F(TweensTest, ZeroDurationWritesTheTargetAtTheNextStep) {
    // The delay still applies to a tween of no length. It ends in the second frame, which both
    // writes the target and completes.
    Recorded("v", 6.0f, 0.0).SetDelay(0.25);
    Step();
    EXPECT_TRUE(record.empty());
    Step();
    EXPECT_THAT(record, ElementsAre("v=6.000", "v done"));
}

TEST_F(TweensTest, TheCurveShapesTheWrittenValuesAndMayOvershoot) {
    // The first frame is half of 0.25 s, where OutBack gives 1.0876975, hence 10.876975. The last
    // frame lands on the target exactly.
    Recorded("v", 10.0f, 0.25).SetEase(Ease::OutBack);
    Step();
    EXPECT_NEAR(value, 10.876975f, 1e-4f) << "not clamped to the target";
    Step();
    EXPECT_EQ(value, 10.0f);
}

TEST_F(TweensTest, TimeScaleZeroFreezesRunningTweensAndDelays) {
    Recorded("v", 10.0f, 1.0);
    float delayed = 0.0f;
    // Begins at 0.375 s of game time and lasts one frame. At 0.4375 s it is 0.0625 s past its
    // delay, half of its duration, so it has reached 0.5: the part of a frame left after the delay
    // counts.
    tweens.Value([&] { return delayed; }, [&](float v) { delayed = v; }, 1.0f, 0.125)
        .SetDelay(0.375);
    Step(2);
    EXPECT_EQ(value, 2.5f);
    device->GetClock().SetTimeScale(0.0);
    Step(20);
    EXPECT_EQ(value, 2.5f);
    device->GetClock().SetTimeScale(0.5);
    Step();  // a sixteenth of a second of game time: 0.3125 s
    EXPECT_EQ(value, 3.125f);
    EXPECT_EQ(delayed, 0.0f) << "still in its delay in game time";
    device->GetClock().SetTimeScale(1.0);
    Step();  // 0.4375 s
    EXPECT_EQ(value, 4.375f);
    EXPECT_EQ(delayed, 0.5f);
}

// An empty component, used as an owner that can be removed while its object stays.
class Plain : public Component {};

TEST_F(TweensTest, ATweenStopsSilentlyWhenItsOwnerIsDestroyed) {
    auto object = world.CreateObject("Owner");
    auto component = world.CreateObject("Holder")->AddComponent<Plain>();
    // Three kinds of ownership: an object named as owner, a component named as owner, and a move,
    // which belongs to its object without being told.
    const TweenId byObject = Recorded("o", 10.0f, 1.0).Owner(object);
    const TweenId byComponent = Recorded("c", 10.0f, 1.0).Owner(component);
    const TweenId moved = tweens.MoveTo(object, {5, 0, 0}, 1.0);
    Step();
    record.clear();

    object->Destroy();
    EXPECT_FALSE(tweens.IsRunning(byObject)) << "gone at once, like the owner's handle";
    EXPECT_FALSE(tweens.IsRunning(moved)) << "a move is owned by its object";
    EXPECT_TRUE(tweens.IsRunning(byComponent));
    // Removing only the component is enough to stop its tween, although the object that held it
    // lives on.
    component->Remove();
    EXPECT_FALSE(tweens.IsRunning(byComponent));
    EXPECT_FALSE(tweens.Cancel(byComponent)) << "not running any more";

    Step(10);
    EXPECT_TRUE(record.empty()) << "no write and no completion after the owner went";
    EXPECT_EQ(tweens.RunningCount(), 0u);
}

TEST_F(TweensTest, AMoveReachesItsWorldTargetWithTheDefaultMoveEase) {
    auto parent = world.CreateObject("Parent");
    parent->SetPosition({10, 0, 0});
    parent->SetLocalScale(Vector3(2.0f));
    auto child = world.CreateObject("Child", parent.Get());
    // The parent scales by 2 and sits at x = 10, so local 1 becomes 10 + 2 * 1 = 12 in x and 2 in
    // y and z.
    child->SetLocalPosition({1, 1, 1});  // world (12, 2, 2)
    bool done = false;
    tweens.MoveTo(child, {0, 2, 2}, 0.5).OnComplete([&] { done = true; });
    Step(2);
    // OutQuad at half time: three quarters of the way.
    EXPECT_TRUE(math::ApproximatelyEqual(child->Position(), Vector3(3, 2, 2), 1e-4f))
        << child->Position().x;
    Step(2);
    EXPECT_TRUE(done);
    EXPECT_TRUE(math::ApproximatelyEqual(child->Position(), Vector3(0, 2, 2)));
    EXPECT_TRUE(math::ApproximatelyEqual(child->LocalPosition(), Vector3(-5, 1, 1)));
}

TEST_F(TweensTest, AxisMovesOfOneObjectComposeAndHidingDoesNotStopThem) {
    auto object = world.CreateObject("Panel");
    object->SetPosition({0, 0, 7});
    // Each move must change its own axis only. If one wrote the whole position, it would undo the
    // other or lose z = 7. After two frames x is half way at -200 and y has finished at 50.
    const TweenId x =
        tweens.MoveAxisTo(object, Tweens::Axis::X, -400.0f, 0.5).SetEase(Ease::Linear);
    const TweenId y = tweens.MoveAxisTo(object, Tweens::Axis::Y, 50.0f, 0.25).SetEase(Ease::Linear);
    Step();
    object->SetActive(false);
    Step();
    EXPECT_EQ(object->Position(), Vector3(-200, 50, 7));
    EXPECT_TRUE(tweens.IsRunning(x));
    EXPECT_FALSE(tweens.IsRunning(y));
    Step(2);
    EXPECT_EQ(object->Position(), Vector3(-400, 50, 7));
    EXPECT_FALSE(tweens.IsRunning(x));
}

TEST_F(TweensTest, VectorValues) {
    Vector3 colour{0, 0, 0};
    tweens
        .Value([&] { return colour; }, [&](const Vector3& c) { colour = c; }, Vector3(1, 0.5f, 0),
               0.25)
        .SetEase(Ease::InQuad);
    Step();
    // InQuad at half time is 0.25, applied to each component: 0.25 * 1, 0.25 * 0.5 and 0.
    EXPECT_EQ(colour, Vector3(0.25f, 0.125f, 0));
    Step();
    EXPECT_EQ(colour, Vector3(1, 0.5f, 0));
}

TEST_F(TweensTest, ATweenMadeBetweenFramesCountsFromTheLastFramesTime) {
    // Made between frames at 0.25 s: its time starts then, not at 0.
    Step(2);
    Recorded("v", 1.0f, 0.5);
    Step();
    // One frame of 0.125 s out of 0.5 s is 0.25. Counted from time 0 it would have been 0.375 /
    // 0.5 = 0.75.
    EXPECT_THAT(record, ElementsAre("v=0.250"));
}

}  // namespace
}  // namespace vellumbra::engine
