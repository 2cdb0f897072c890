/*
 * Checks which trigger overlaps are reported to listeners, in what order and in which frame. The
 * listeners of a test append short strings to one shared vector, and the fixture adds a bracketed
 * mark before running a frame, so comparing the vector once checks order and timing together. The
 * fixture builds a trigger named T at the origin before the test body runs; tests add balls around
 * it, then move, disable or destroy things between frames or from inside a callback. A
 * parameterised suite runs the ways an overlap can end through one common sequence.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/test_device.hpp"
#include "vellumbra/engine/physics/collider.hpp"
#include "vellumbra/engine/physics/physics_body.hpp"
#include "vellumbra/engine/physics/physics_world.hpp"

namespace vellumbra::engine {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr double STEP = 0.02;  // one physics step per frame
// T's box ends at x = 1, so a ball of radius 0.5 placed here is clear of it by 48.5 m.
const Vector3 FAR_AWAY(50.0f, 0.0f, 0.0f);

// Records trigger notifications as "<label>.<Call>(<other object>)".
class TriggerLog : public Component, public TriggerListener {
public:
    // The vector is kept by reference and must outlive the component; the label is an own copy.
    TriggerLog(std::vector<std::string>& record, std::string label)
        : _record(record), _label(std::move(label)) {}

    // Runs after the enter has been written, so anything the callback sets off lands later in the
    // record. Left empty, it is skipped.
    std::function<void(Collider&)> WhenEntered;

    void OnTriggerEnter(Collider& other) override {
        Write("Enter", other);
        if (WhenEntered) {
            WhenEntered(other);
        }
    }
    void OnTriggerStay(Collider& other) override { Write("Stay", other); }
    void OnTriggerExit(Collider& other) override { Write("Exit", other); }

private:
    // With label "T", call "Enter" and another object named "B" this appends "T.Enter(B)". The
    // name is read during the call, so the other object must still be readable even in an exit
    // caused by its destruction.
    void Write(const char* call, Collider& other) {
        _record.push_back(_label + "." + call + "(" + other.Object().Name() + ")");
    }

    std::vector<std::string>& _record;
    std::string _label;
};

class TriggerTest : public ::testing::Test {
protected:
    // Declared before the device because members are destroyed in reverse order: the listeners
    // held by the world refer to this vector and must be gone first. The trigger below is built by
    // an initialiser that uses both the vector and the world, so it has to come after them.
    std::vector<std::string> record;
    testing::TestDevice device{"triggers"};
    World& world = device->GetWorld();

    // A trigger box of 2 m at the origin, with a listener.
    Handle<SceneObject> trigger = MakeTrigger("T", Vector3(0.0f));

    Handle<SceneObject> MakeTrigger(const std::string& name, const Vector3& position) {
        auto object = world.CreateObject(name);
        object->SetPosition(position);
        // The argument is the full edge length, so at the origin the box spans -1 to 1 on each
        // axis. The positions chosen in the tests depend on that.
        auto box = object->AddComponent<BoxCollider>(Vector3(2.0f));
        box->IsTrigger = true;
        object->AddComponent<TriggerLog>(record, name);
        return object;
    }

    // A solid ball of radius 0.5, with a listener.
    Handle<SceneObject> MakeBall(const std::string& name, const Vector3& position) {
        auto object = world.CreateObject(name);
        object->SetPosition(position);
        // There is no PhysicsBody here, so a ball stays where it is put unless a test adds one.
        object->AddComponent<SphereCollider>(0.5f);
        object->AddComponent<TriggerLog>(record, name);
        return object;
    }

    // Steps one frame (one physics step), marking it in the record.
    void Step(const std::string& mark) {
        // The mark goes in before the frame runs. Entries after it come from that frame, while
        // entries just before it come from what the test did between frames.
        record.push_back("[" + mark + "]");
        device->StepFrame(STEP);
    }
};

TEST_F(TriggerTest, EnterOnceThenStayEveryStepThenExitAfterMovingAway) {
    auto ball = MakeBall("B", FAR_AWAY);
    Step("apart");
    ball->SetPosition(Vector3(1.2f, 0.0f, 0.0f));  // overlaps the box's face by 0.3 m
    Step("1");
    Step("2");
    Step("3");
    // Moving the ball reports nothing by itself; the exit is expected only after the next mark,
    // once a step has compared the positions again.
    ball->SetPosition(FAR_AWAY);
    Step("gone");
    Step("after");
    EXPECT_THAT(record, ElementsAre("[apart]", "[1]", "T.Enter(B)", "B.Enter(T)", "[2]",
                                    "T.Stay(B)", "B.Stay(T)", "[3]", "T.Stay(B)", "B.Stay(T)",
                                    "[gone]", "T.Exit(B)", "B.Exit(T)", "[after]"));
}

TEST_F(TriggerTest, InOneStepExitsComeBeforeEntersAndEntersBeforeStays) {
    auto a = MakeBall("A", Vector3(0.0f));
    MakeBall("C", Vector3(0.0f, 0.5f, 0.0f));
    // Creation order is A, C, B, while the second step must report A's exit, B's enter and then
    // C's stay. Reporting in creation order would put C before B and fail. The balls also overlap
    // one another, which adds no entries because they are solids.
    auto b = MakeBall("B", FAR_AWAY);
    Step("1");
    a->SetPosition(FAR_AWAY);
    b->SetPosition(Vector3(0.0f, -0.5f, 0.0f));
    Step("2");
    EXPECT_THAT(record, ElementsAre("[1]", "T.Enter(A)", "A.Enter(T)", "T.Enter(C)", "C.Enter(T)",
                                    "[2]", "T.Exit(A)", "A.Exit(T)", "T.Enter(B)", "B.Enter(T)",
                                    "T.Stay(C)", "C.Stay(T)"));
}

// Which pairs of colliders count as an overlap: a trigger with anything on
// another object, never two solids, never two colliders of one object.
TEST_F(TriggerTest, OverlapNeedsATriggerOnAnotherObject) {
    // This box spans x from 0.9 to 2.9 and so overlaps T's box by 0.1, while the ball added to T
    // below reaches only to 0.5.
    MakeTrigger("U", Vector3(1.9f, 0.0f, 0.0f));  // meets T's box, not its ball
    MakeBall("S", Vector3(0.0f, 5.0f, 0.0f));
    // R and S are 0.2 apart with radii of 0.5, so they overlap each other, but at y = 5 they are
    // far above both boxes.
    MakeBall("R", Vector3(0.2f, 5.0f, 0.0f));
    trigger->AddComponent<SphereCollider>(0.5f);  // a solid on the trigger's own object
    Step("1");
    EXPECT_THAT(record, ElementsAre("[1]", "T.Enter(U)", "U.Enter(T)"));
}

TEST_F(TriggerTest, TouchingCountsAsOverlapping) {
    // 1.5 - 0.5 is exactly 1.0, also in floats, so the gap is zero without rounding. The ball
    // below leaves a gap of 0.01 and must stay unreported.
    MakeBall("B", Vector3(1.5f, 0.0f, 0.0f));  // its surface meets the box's face
    MakeBall("C", Vector3(1.51f, 0.0f, 0.0f));
    Step("1");
    EXPECT_THAT(record, ElementsAre("[1]", "T.Enter(B)", "B.Enter(T)"));
}

struct LeaveCase {
    // Becomes the suffix of the test's name, so it must be unique among the cases and use only
    // characters that GoogleTest accepts there.
    const char* Name;
    std::function<void(SceneObject& trigger, SceneObject& ball)> Leave;
    // Who hears of it, and when: "now" for at once, else after the step mark.
    std::vector<std::string> Expected;
};

class TriggerLeaveTest : public TriggerTest, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(TriggerLeaveTest, OnlyTheSideStillTakingPartHearsOneExit) {
    auto ball = MakeBall("B", Vector3(0.0f));
    Step("enter");
    // Drops the enter notifications, so the expected lists begin with what leaving causes.
    record.clear();
    GetParam().Leave(*trigger, *ball);
    // Pushed after the action has returned: an exit in front of this mark was delivered inside the
    // call itself, one behind it had to wait for a step.
    record.push_back("[now]");
    Step("next");
    // A further step shows that the exit is not repeated.
    Step("later");
    EXPECT_THAT(record, ElementsAreArray(GetParam().Expected));
}

// Deactivating an object or disabling its collider is heard at once, by the other side only.
// Removing the collider or destroying the object is heard in the next step, again by the other
// side only. Moving away or clearing the flag leaves both colliders in place, so both sides hear
// it in the next step.
INSTANTIATE_TEST_SUITE_P(
    Cases, TriggerLeaveTest,
    ::testing::Values(LeaveCase{"MovedAway",
                                [](SceneObject&, SceneObject& b) { b.SetPosition(FAR_AWAY); },
                                {"[now]", "[next]", "T.Exit(B)", "B.Exit(T)", "[later]"}},
                      LeaveCase{"OtherDeactivated",
                                [](SceneObject&, SceneObject& b) { b.SetActive(false); },
                                {"T.Exit(B)", "[now]", "[next]", "[later]"}},
                      LeaveCase{"OtherColliderDisabled",
                                [](SceneObject&, SceneObject& b) {
                                    // The lookup by base type finds the ball's SphereCollider. The
                                    // ball's listener stays enabled, yet it hears nothing, because
                                    // its side of the pair was the collider.
                                    b.GetComponent<Collider>()->SetEnabled(false);
                                },
                                {"T.Exit(B)", "[now]", "[next]", "[later]"}},
                      LeaveCase{"OtherColliderRemoved",
                                [](SceneObject&, SceneObject& b) {
                                    b.GetComponent<Collider>()->Remove();
                                },
                                {"[now]", "[next]", "T.Exit(B)", "[later]"}},
                      LeaveCase{"OtherDestroyed",
                                [](SceneObject&, SceneObject& b) { b.Destroy(); },
                                {"[now]", "[next]", "T.Exit(B)", "[later]"}},
                      LeaveCase{"TriggerDeactivated",
                                [](SceneObject& t, SceneObject&) { t.SetActive(false); },
                                {"B.Exit(T)", "[now]", "[next]", "[later]"}},
                      LeaveCase{"TriggerDestroyed",
                                [](SceneObject& t, SceneObject&) { t.Destroy(); },
                                {"[now]", "[next]", "B.Exit(T)", "[later]"}},
                      LeaveCase{"TriggerFlagCleared",
                                [](SceneObject& t, SceneObject&) {
                                    t.GetComponent<Collider>()->IsTrigger = false;
                                },
                                {"[now]", "[next]", "T.Exit(B)", "B.Exit(T)", "[later]"}}),
    [](const auto& info) { return std::string(info.param.Name); });

// Destroyed after the frame's physics step, the collider is freed at the end of
// that frame: the exit comes then, before any later step.
TEST_F(TriggerTest, ObjectDestroyedAfterTheStepExitsAtTheEndOfTheFrame) {
    auto ball = MakeBall("B", Vector3(0.0f));
    Step("enter");
    record.clear();
    auto destroyer = world.CreateObject("Destroyer");
    // The expected record has the stay before the exit within one frame, which places this update
    // after the physics step.
    struct DestroyInUpdate : public Component {
        explicit DestroyInUpdate(Handle<SceneObject> target) : Target(target) {}
        Handle<SceneObject> Target;
        void OnUpdate() override {
            // The handle tests false once the target is gone, so the update in the following frame
            // does not destroy it again.
            if (Target) {
                Target->Destroy();
            }
        }
    };
    destroyer->AddComponent<DestroyInUpdate>(ball);
    Step("destroyed in update");
    Step("next");
    EXPECT_THAT(record, ElementsAre("[destroyed in update]", "T.Stay(B)", "B.Stay(T)", "T.Exit(B)",
                                    "[next]"));
}

TEST_F(TriggerTest, ListenerThatDestroysTheOtherObjectOnEnterGetsOneExitAndNoStay) {
    auto ball = MakeBall("B", Vector3(0.0f));
    // T's side is told first, so the ball is destroyed before its own enter would be delivered.
    trigger->GetComponent<TriggerLog>()->WhenEntered = [](Collider& other) {
        other.Object().Destroy();
    };
    Step("1");
    Step("2");
    EXPECT_FALSE(ball);
    // The ball's own listener is never called once its object is destroyed.
    EXPECT_THAT(record, ElementsAre("[1]", "T.Enter(B)", "T.Exit(B)", "[2]"));
}

TEST_F(TriggerTest, SideNeverToldOfAnOverlapIsNotToldOfItsEnd) {
    MakeBall("B", Vector3(0.0f));
    // T destroys itself before the ball has been told of the overlap. The ball, having had no
    // enter, must get no exit either.
    trigger->GetComponent<TriggerLog>()->WhenEntered = [&](Collider&) { trigger->Destroy(); };
    Step("1");
    Step("2");
    EXPECT_THAT(record, ElementsAre("[1]", "T.Enter(B)", "[2]"));
}

TEST_F(TriggerTest, OverlapEndedByAnEarlierListenerIsNeverEnteredNorExited) {
    MakeBall("A", Vector3(0.0f, 0.5f, 0.0f));
    auto c = MakeBall("C", Vector3(0.0f, -0.5f, 0.0f));
    trigger->GetComponent<TriggerLog>()->WhenEntered = [&](Collider& other) {
        if (other.Object().Name() == "A") {
            // A's pair is handled before C's. C also overlaps T in this step, but is switched off
            // before its enter is delivered, so the pair leaves no trace.
            c->SetActive(false);
        }
    };
    Step("1");
    Step("2");
    EXPECT_THAT(record,
                ElementsAre("[1]", "T.Enter(A)", "A.Enter(T)", "[2]", "T.Stay(A)", "A.Stay(T)"));
}

TEST_F(TriggerTest, DisabledListenerIsSkippedAndOthersOnTheObjectStillHear) {
    auto ball = MakeBall("B", Vector3(0.0f));
    ball->AddComponent<TriggerLog>(record, "B2");
    // The lookup returns the listener added first, labelled "B", so "B2" stays enabled.
    ball->GetComponent<TriggerLog>()->SetEnabled(false);
    Step("1");
    EXPECT_THAT(record, ElementsAre("[1]", "T.Enter(B)", "B2.Enter(T)"));
}

TEST_F(TriggerTest, ReactivatedObjectEntersAgain) {
    auto ball = MakeBall("B", Vector3(0.0f));
    Step("1");
    // T hears the exit here, before mark [2]. The overlap is thereby forgotten, so reactivation
    // must give a new enter rather than a stay.
    ball->SetActive(false);
    Step("2");
    ball->SetActive(true);
    Step("3");
    EXPECT_THAT(record, ElementsAre("[1]", "T.Enter(B)", "B.Enter(T)", "T.Exit(B)", "[2]", "[3]",
                                    "T.Enter(B)", "B.Enter(T)"));
}

TEST_F(TriggerTest, TriggerFollowsItsObjectsScale) {
    MakeBall("B", Vector3(2.2f, 0.0f, 0.0f));  // outside the 2 m box, inside a 5 m one
    Step("1");
    // The ball's near side is at 2.2 - 0.5 = 1.7. The box reaches x = 1 unscaled and x = 2.5 after
    // this.
    trigger->SetLocalScale(Vector3(2.5f, 1.0f, 1.0f));
    Step("2");
    EXPECT_THAT(record, ElementsAre("[1]", "[2]", "T.Enter(B)", "B.Enter(T)"));
}

TEST_F(TriggerTest, FallingBodyPassesThroughATriggerSeenWhereItFellTo) {
    auto ball = MakeBall("B", Vector3(0, 2, 0));
    ball->AddComponent<PhysicsBody>();
    // Heights of the ball's centre in the step of the enter and the one before.
    std::vector<std::pair<float, float>> heightsAtEnter;
    ball->GetComponent<TriggerLog>()->WhenEntered = [&](Collider&) {
        const float now = ball->Position().y;
        // Undoes the last step's movement, taking it to be the current velocity times the step
        // length.
        const float before = now - ball->GetComponent<PhysicsBody>()->Velocity().y * STEP;
        heightsAtEnter.emplace_back(now, before);
    };
    // This runs 2 s without marks. To leave the box the ball must fall 3.5 m, its centre going
    // from y = 2 to below -1.5.
    device->StepFrames(100, STEP);
    // Two enters and two exits are needed; stopping here also keeps the iterator arithmetic below
    // in range.
    ASSERT_GE(record.size(), 4u);
    EXPECT_THAT(std::vector<std::string>(record.begin(), record.begin() + 2),
                ElementsAre("T.Enter(B)", "B.Enter(T)"));
    EXPECT_THAT(std::vector<std::string>(record.end() - 2, record.end()),
                ElementsAre("T.Exit(B)", "B.Exit(T)"));
    // Entered in the very step in which the ball's bottom reached the box's
    // top at y = 1, not a step later.
    ASSERT_EQ(heightsAtEnter.size(), 1u);
    // The ball's bottom is at y = 1 when its centre is at 1.5, and touching already counts, hence
    // less than or equal here and strictly greater for the step before.
    EXPECT_LE(heightsAtEnter[0].first, 1.5f);
    EXPECT_GT(heightsAtEnter[0].second, 1.5f);
}

TEST_F(TriggerTest, NothingIsReportedWhenTheDeviceGoesAway) {
    MakeBall("B", Vector3(0.0f));
    Step("1");
    // The overlap is still in progress, so an exit sent during the restart would be the only thing
    // in the record.
    record.clear();
    device.Restart();
    EXPECT_THAT(record, IsEmpty());
}

}  // namespace
}  // namespace vellumbra::engine
