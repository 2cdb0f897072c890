/*
 * Checks what Raycast and RaycastAll report for rays cast at colliders placed at known distances.
 * The fixtures build boxes in a TestDevice world, and most tests query the PhysicsWorld straight
 * after, since a new collider can be hit without a frame passing. Later changes of position,
 * rotation or scale reach the queries through SyncPoses or a physics step, so tests that move or
 * reshape something run one of these first. Two tables of cases cover the filters and the shapes;
 * the other tests deal with bad input, colliders that drop out and large numbers of them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "support/test_device.hpp"
#include "vellumbra/engine/physics/collider.hpp"
#include "vellumbra/engine/physics/physics_body.hpp"
#include "vellumbra/engine/physics/physics_world.hpp"

namespace vellumbra::engine {
namespace {

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr float NEAR = 2e-3f;  // Bullet's ray tests are exact to about a millimetre
constexpr float INF = std::numeric_limits<float>::infinity();
constexpr int FAR_LAYER = 8;
const Vector3 ORIGIN(0.0f);
const Vector3 AHEAD(0.0f, 0.0f, 1.0f);

// Sorts the names, so the tests do not depend on the order in which RaycastAll returns its hits;
// expected lists must therefore be alphabetical. Duplicates are kept, so a collider reported twice
// fails the comparison.
std::vector<std::string> Names(const std::vector<RaycastHit>& hits) {
    std::vector<std::string> names;
    for (const RaycastHit& hit : hits) {
        names.push_back(hit.Object->Name());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class RaycastTest : public ::testing::Test {
protected:
    // Declared before the references that are taken from it, because members are initialised in
    // this order.
    testing::TestDevice device{"rays"};
    World& world = device->GetWorld();
    PhysicsWorld& physics = device->Service<PhysicsWorld>();

    Handle<SceneObject> MakeBox(const std::string& name, const Vector3& position, int layer = 0,
                                bool trigger = false) {
        auto object = world.CreateObject(name);
        object->SetPosition(position);
        object->SetLayer(layer);
        object->AddComponent<BoxCollider>()->IsTrigger = trigger;
        return object;
    }
};

// Unit boxes straight ahead of the origin: "Ignored" on layer 2 at 1 m, a
// trigger at 3 m, "Near" at 5 m and "Far" on its own layer at 10 m.
class RaycastMaskTest : public RaycastTest {
protected:
    // A unit box reaches 0.5 m towards the ray, so the distances hit are 0.5, 2.5, 4.5 and 9.5 m.
    void SetUp() override {
        MakeBox("Ignored", Vector3(0, 0, 1), LayerTable::IGNORE_RAYCAST);
        MakeBox("Trigger", Vector3(0, 0, 3), 0, true);
        MakeBox("Near", Vector3(0, 0, 5));
        MakeBox("Far", Vector3(0, 0, 10), FAR_LAYER);
    }
};

struct MaskCase {
    const char* Name;
    float MaxDistance;
    LayerMask Mask;
    TriggerHits Triggers;
    const char* Nearest;  // null: nothing hit
    float Distance;
    std::vector<std::string> All;  // sorted
};

// The fixture already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in Test a second time.
class RaycastMaskCases : public RaycastMaskTest, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(RaycastMaskCases, NearestAndAllFollowDistanceMaskAndTriggers) {
    const MaskCase& c = GetParam();
    std::optional<RaycastHit> hit =
        physics.Raycast(ORIGIN, AHEAD, c.MaxDistance, c.Mask, c.Triggers);
    // With no hit expected, the case's Distance has no meaning and is not looked at.
    if (c.Nearest == nullptr) {
        EXPECT_FALSE(hit.has_value());
    } else {
        ASSERT_TRUE(hit.has_value());
        EXPECT_EQ(hit->Object->Name(), c.Nearest);
        EXPECT_NEAR(hit->Distance, c.Distance, NEAR);
        // The ray runs from the origin along +Z, so the hit distance is also the z of the point,
        // and the side hit faces back along -Z.
        EXPECT_TRUE(math::ApproximatelyEqual(hit->Point, Vector3(0, 0, c.Distance), NEAR));
        EXPECT_TRUE(math::ApproximatelyEqual(hit->Normal, Vector3(0, 0, -1), NEAR));
        EXPECT_TRUE(hit->Collider.Is(hit->Object->GetComponent<Collider>().Get()));
    }
    // The same arguments go to both queries, so a filter that works in just one of them is
    // noticed.
    EXPECT_THAT(Names(physics.RaycastAll(ORIGIN, AHEAD, c.MaxDistance, c.Mask, c.Triggers)),
                ElementsAreArray(c.All));
}

constexpr LayerMask ALL_LAYERS = ~LayerMask{0};

// The limits are set around the near sides of the boxes: 2.4 m ends before the trigger at 2.5,
// while 4.6 and 4.4 end just past and just before Near at 4.5. The function at the end turns Name
// into part of the test's name, so names must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, RaycastMaskCases,
    ::testing::Values(
        MaskCase{"DefaultMaskSkipsLayerTwoAndHitsTriggers",
                 INF,
                 LayerTable::DEFAULT_RAYCAST_MASK,
                 TriggerHits::Include,
                 "Trigger",
                 2.5f,
                 {"Far", "Near", "Trigger"}},
        MaskCase{"EveryLayer",
                 INF,
                 ALL_LAYERS,
                 TriggerHits::Include,
                 "Ignored",
                 0.5f,
                 {"Far", "Ignored", "Near", "Trigger"}},
        MaskCase{"TriggersIgnored",
                 INF,
                 LayerTable::DEFAULT_RAYCAST_MASK,
                 TriggerHits::Ignore,
                 "Near",
                 4.5f,
                 {"Far", "Near"}},
        MaskCase{"OneLayer", INF, LayerBit(FAR_LAYER), TriggerHits::Include, "Far", 9.5f, {"Far"}},
        MaskCase{"NoLayer", INF, 0, TriggerHits::Include, nullptr, 0.0f, {}},
        MaskCase{"ShortOfTheTrigger",
                 2.4f,
                 LayerTable::DEFAULT_RAYCAST_MASK,
                 TriggerHits::Include,
                 nullptr,
                 0.0f,
                 {}},
        MaskCase{"JustReachingNear",
                 4.6f,
                 LayerTable::DEFAULT_RAYCAST_MASK,
                 TriggerHits::Ignore,
                 "Near",
                 4.5f,
                 {"Near"}},
        MaskCase{"JustShortOfNear",
                 4.4f,
                 LayerTable::DEFAULT_RAYCAST_MASK,
                 TriggerHits::Ignore,
                 nullptr,
                 0.0f,
                 {}},
        MaskCase{"DistancePastFar",
                 20.0f,
                 LayerTable::DEFAULT_RAYCAST_MASK,
                 TriggerHits::Include,
                 "Trigger",
                 2.5f,
                 {"Far", "Near", "Trigger"}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(RaycastMaskTest, DirectionOfAnyLengthIsTheSameRay) {
    // In float the square of 1e-30 becomes zero and that of 1e30 infinity, so a direction
    // normalised by its plain squared length would be lost at both ends.
    for (float scale : {1e-30f, 1e-3f, 40.0f, 1e30f}) {
        // The limit of 6 is in metres, not in lengths of the direction: at scale 1e-3 it would
        // otherwise end after 6 mm and miss the trigger.
        std::optional<RaycastHit> hit = physics.Raycast(ORIGIN, AHEAD * scale, 6.0f);
        ASSERT_TRUE(hit.has_value()) << scale;
        EXPECT_NEAR(hit->Distance, 2.5f, NEAR) << scale;
    }
}

TEST_F(RaycastMaskTest, DegenerateRaysHitNothing) {
    // NaN compares false with every number, so a check such as distance <= 0 does not catch it.
    // One bad component is enough to spoil a direction, whatever the others hold.
    const struct {
        const char* Name;
        Vector3 Direction;
        float MaxDistance;
    } cases[] = {
        {"zero direction", Vector3(0.0f), INF},
        {"zero distance", AHEAD, 0.0f},
        {"negative distance", AHEAD, -5.0f},
        {"distance not a number", AHEAD, std::nanf("")},
        {"direction not a number", Vector3(std::nanf(""), 0, 1), INF},
        {"direction partly not a number", Vector3(0, std::nanf(""), 1), INF},
        {"direction infinite", Vector3(0, 0, INF), INF},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(physics.Raycast(ORIGIN, c.Direction, c.MaxDistance).has_value()) << c.Name;
        EXPECT_THAT(physics.RaycastAll(ORIGIN, c.Direction, c.MaxDistance), IsEmpty()) << c.Name;
    }
    // The origin has to be finite too, even when direction and distance are in order.
    for (const Vector3& origin : {Vector3(std::nanf(""), 0, 0), Vector3(0, 0, -INF)}) {
        EXPECT_FALSE(physics.Raycast(origin, AHEAD).has_value());
        EXPECT_THAT(physics.RaycastAll(origin, AHEAD), IsEmpty());
    }
}

TEST_F(RaycastMaskTest, CollidersThatTakeNoPartAreNotHit) {
    // Each case takes the blocker out of the queries in another way, and the effect must show at
    // once, with no frame or sync in between.
    const struct {
        const char* Name;
        std::function<void(SceneObject&)> Leave;
    } cases[] = {
        {"object deactivated", [](SceneObject& o) { o.SetActive(false); }},
        {"parent deactivated",
         [&](SceneObject& o) {
             // The blocker itself stays active here; it drops out because of an inactive object
             // above it.
             auto parent = world.CreateObject("Parent");
             o.SetParent(parent.Get());
             parent->SetActive(false);
         }},
        {"collider disabled",
         [](SceneObject& o) { o.GetComponent<Collider>()->SetEnabled(false); }},
        {"collider removed", [](SceneObject& o) { o.GetComponent<Collider>()->Remove(); }},
        {"object destroyed", [](SceneObject& o) { o.Destroy(); }},
    };
    for (const auto& c : cases) {
        auto blocker = MakeBox("Blocker", Vector3(0, 0, 2));
        // The blocker's near side is at 1.5 m, in front of the trigger at 2.5 m. This shows that
        // it was hit before it leaves.
        ASSERT_EQ(physics.Raycast(ORIGIN, AHEAD)->Object->Name(), "Blocker") << c.Name;
        c.Leave(*blocker);
        EXPECT_EQ(physics.Raycast(ORIGIN, AHEAD)->Object->Name(), "Trigger") << c.Name;
        // In the last case the object has already been destroyed, so the handle is tested before
        // it is used.
        if (blocker) {
            blocker->Destroy();
        }
        // Lets a frame pass after the destruction, so the next case starts without this blocker.
        device->StepFrame();
    }
}

TEST_F(RaycastTest, RayStartingInsideAColliderDoesNotReportIt) {
    const struct {
        const char* Name;
        std::function<void(SceneObject&)> AddShape;
    } cases[] = {
        {"box", [](SceneObject& o) { o.AddComponent<BoxCollider>(Vector3(2.0f)); }},
        {"sphere", [](SceneObject& o) { o.AddComponent<SphereCollider>(1.0f); }},
        {"capsule", [](SceneObject& o) { o.AddComponent<CapsuleCollider>(1.0f, 4.0f); }},
        {"trigger box",
         [](SceneObject& o) { o.AddComponent<BoxCollider>(Vector3(2.0f))->IsTrigger = true; }},
    };
    // Its near side is at 4.5 m, outside all the shapes tried, so there is something to hit once
    // the surrounding shape is passed over.
    MakeBox("Beyond", Vector3(0, 0, 5));
    for (const auto& c : cases) {
        auto around = world.CreateObject("Around");
        // Off centre by 0.3 m, yet the origin is still inside every shape: the box, for one, spans
        // z from -0.7 to 1.3. The far side, where the ray leaves, must not be reported either.
        around->SetPosition(Vector3(0.0f, 0.0f, 0.3f));
        c.AddShape(*around);
        std::optional<RaycastHit> hit = physics.Raycast(ORIGIN, AHEAD);
        ASSERT_TRUE(hit.has_value()) << c.Name;
        EXPECT_EQ(hit->Object->Name(), "Beyond") << c.Name;
        // The surrounding shape must be missing from the full list as well, not merely lose to a
        // nearer hit.
        EXPECT_THAT(Names(physics.RaycastAll(ORIGIN, AHEAD)), ElementsAreArray({"Beyond"}))
            << c.Name;
        // From outside, the same shape is hit.
        EXPECT_EQ(physics.Raycast(Vector3(0, 0, -3), AHEAD)->Object->Name(), "Around") << c.Name;
        // Removed before the next case, which puts its shape in the same place.
        around->Destroy();
        device->StepFrame();
    }
}

struct ShapeCase {
    const char* Name;
    std::function<void(SceneObject&)> Build;  // the object is at (0, 0, 10)
    Vector3 Origin;
    Vector3 Direction;
    float Distance;
    Vector3 Normal;
};

class RaycastShapeCases : public RaycastTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(RaycastShapeCases, HitsTheScaledAndRotatedShape) {
    const ShapeCase& c = GetParam();
    auto object = world.CreateObject(c.Name);
    object->SetPosition(Vector3(0, 0, 10));
    // Adds the collider and sets the scale or rotation, in that order in each case.
    c.Build(*object);
    // Scale and rotation set after the collider was added are read at the
    // next sync.
    physics.SyncPoses();
    std::optional<RaycastHit> hit = physics.Raycast(c.Origin, c.Direction);
    ASSERT_TRUE(hit.has_value());
    EXPECT_NEAR(hit->Distance, c.Distance, NEAR);
    EXPECT_TRUE(math::ApproximatelyEqual(hit->Normal, c.Normal, 1e-2f))
        << hit->Normal.x << " " << hit->Normal.y << " " << hit->Normal.z;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RaycastShapeCases,
    ::testing::Values(ShapeCase{"ScaledBox",
                                [](SceneObject& o) {
                                    // Scaled by 4, the half depth of 0.5 becomes 2, so the near
                                    // side is at 10 - 2 = 8.
                                    o.AddComponent<BoxCollider>();
                                    o.SetLocalScale(Vector3(1, 1, 4));
                                },
                                ORIGIN, AHEAD, 8.0f, Vector3(0, 0, -1)},
                      ShapeCase{"BoxWithCenter",
                                [](SceneObject& o) {
                                    // The scale applies to the centre offset too: the box's middle
                                    // is at 10 - 1 * 2 = 8 and its half depth is 1, which gives 7.
                                    o.AddComponent<BoxCollider>(Vector3(1.0f), Vector3(0, 0, -1));
                                    o.SetLocalScale(Vector3(2.0f));
                                },
                                ORIGIN, AHEAD, 7.0f, Vector3(0, 0, -1)},
                      ShapeCase{"BoxTurnedAboutY",
                                [](SceneObject& o) {
                                    // Turned by 45 degrees, the near corner is sqrt(2) in front of
                                    // the middle, at 10 - 1.414. The side falls back by as much as
                                    // one moves along X, so at x = 0.5 it is hit at about 9.086.
                                    o.AddComponent<BoxCollider>(Vector3(2.0f));
                                    o.SetEulerAngles(Vector3(0, 45, 0));
                                },
                                // Beside the near corner, on the face whose normal is turned to +X.
                                Vector3(0.5f, 0, 0), AHEAD, 10.5f - std::sqrt(2.0f),
                                Vector3(0.7071f, 0, -0.7071f)},
                      ShapeCase{"SphereScaledUnevenly",
                                [](SceneObject& o) {
                                    // A sphere stays a sphere under uneven scale and takes the
                                    // largest factor: 0.5 * 3 = 1.5, and 10 - 1.5 is 8.5.
                                    o.AddComponent<SphereCollider>(0.5f);
                                    o.SetLocalScale(Vector3(1, 3, 1));
                                },
                                ORIGIN, AHEAD, 8.5f, Vector3(0, 0, -1)},
                      ShapeCase{"CapsuleAlongX",
                                [](SceneObject& o) {
                                    // The 4 m is the whole length with the round ends included:
                                    // the tip is at x = 2, and 10 - 2 is 8. If the ends came on
                                    // top, it would be 7.5.
                                    o.AddComponent<CapsuleCollider>(0.5f, 4.0f, CapsuleAxis::X);
                                },
                                Vector3(10, 0, 10), Vector3(-1, 0, 0), 8.0f, Vector3(1, 0, 0)},
                      ShapeCase{"CapsuleTurnedOntoX",
                                [](SceneObject& o) {
                                    // The axis is Y unless given; a quarter turn about Z lays it
                                    // along X, with the same result as above.
                                    o.AddComponent<CapsuleCollider>(0.5f, 4.0f);
                                    o.SetEulerAngles(Vector3(0, 0, 90));
                                },
                                Vector3(10, 0, 10), Vector3(-1, 0, 0), 8.0f, Vector3(1, 0, 0)},
                      ShapeCase{"CapsuleScaledThick",
                                [](SceneObject& o) {
                                    // The thickness takes the larger of the two factors across the
                                    // axis, here 3 for Z over 2 for X: the radius is 1.5 and the
                                    // hit is at 8.5.
                                    o.AddComponent<CapsuleCollider>(0.5f, 4.0f);
                                    o.SetLocalScale(Vector3(2, 1, 3));
                                },
                                ORIGIN, AHEAD, 8.5f, Vector3(0, 0, -1)},
                      ShapeCase{"ChildOfAScaledParent",
                                [](SceneObject& o) {
                                    // The parent's scale moves the child as well as enlarging it:
                                    // its centre goes to 10 + 1 * 2 = 12 and its radius to 1, so
                                    // the hit is at 11.
                                    auto child = o.GetWorld().CreateObject("Child", &o);
                                    child->SetLocalPosition(Vector3(0, 0, 1));
                                    child->AddComponent<SphereCollider>(0.5f);
                                    o.SetLocalScale(Vector3(2.0f));
                                },
                                ORIGIN, AHEAD, 11.0f, Vector3(0, 0, -1)}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(RaycastTest, MovedCollidersAreFoundWhereTheLastSyncSawThem) {
    auto box = MakeBox("Box", Vector3(0, 0, 5));
    box->SetPosition(Vector3(0, 0, 8));
    // Still the place where the collider was added, 5 - 0.5: a query does not read the object's
    // new position by itself.
    EXPECT_NEAR(physics.Raycast(ORIGIN, AHEAD)->Distance, 4.5f, NEAR);
    physics.SyncPoses();
    EXPECT_NEAR(physics.Raycast(ORIGIN, AHEAD)->Distance, 7.5f, NEAR);
    box->SetPosition(Vector3(0, 0, 3));
    // A frame of one fixed step syncs the poses without a call to SyncPoses.
    device->StepFrame(PhysicsWorld::FIXED_STEP);
    EXPECT_NEAR(physics.Raycast(ORIGIN, AHEAD)->Distance, 2.5f, NEAR);
}

TEST_F(RaycastTest, ObjectSentToInfinityIsLeftWhereItWasSeen) {
    const float nan = std::nanf("");
    // Never has a finite position, so there is no earlier place it could be left at.
    auto lost = MakeBox("Lost", Vector3(nan, 0, 0));
    lost->AddComponent<PhysicsBody>();
    auto box = MakeBox("Box", Vector3(0, 0, 5));
    auto crate = MakeBox("Crate", Vector3(0, 0, 9));
    crate->AddComponent<PhysicsBody>(true);
    // Lets the physics world see the box and the crate at finite places before they are sent off.
    device->StepFrame(PhysicsWorld::FIXED_STEP);
    box->SetPosition(Vector3(INF, 0, 0));
    crate->SetPosition(Vector3(0, nan, 0));
    device->StepFrames(3, PhysicsWorld::FIXED_STEP);
    // Position and scale are handled apart: the box keeps its middle at z = 5 but loses its size.
    // That is why the hit is at 5.0 and not at 4.5, in front of the crate.
    box->SetLocalScale(Vector3(nan));
    device->StepFrames(3, PhysicsWorld::FIXED_STEP);
    std::optional<RaycastHit> hit = physics.Raycast(ORIGIN, AHEAD);
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->Object->Name(), "Box");
    EXPECT_NEAR(hit->Distance, 5.0f, NEAR);  // shrunk to a speck by the bad scale
}

TEST_F(RaycastTest, ColliderCountFollowsWhatTakesPart) {
    auto a = MakeBox("A", Vector3(0.0f));
    auto b = MakeBox("B", Vector3(0.0f));
    EXPECT_EQ(physics.ColliderCount(), 2u);
    // Deactivating and reactivating change the count at once, while the destroyed box is counted
    // after a frame has passed.
    a->SetActive(false);
    EXPECT_EQ(physics.ColliderCount(), 1u);
    b->Destroy();
    device->StepFrame();
    EXPECT_EQ(physics.ColliderCount(), 0u);
    a->SetActive(true);
    EXPECT_EQ(physics.ColliderCount(), 1u);
}

TEST_F(RaycastTest, ThousandCollidersNearestIsTheClosestOnTheRay) {
    // A row of boxes along the ray, added out of order.
    for (int i = 999; i >= 0; --i) {
        // The nearest box is added last, so a query that returned the first one added would give
        // Box999. Box i has its near side at 2.5 + 2 * i.
        MakeBox("Box" + std::to_string(i),
                Vector3(0.0f, 0.0f, 3.0f + 2.0f * static_cast<float>(i)));
    }
    std::optional<RaycastHit> hit = physics.Raycast(ORIGIN, AHEAD);
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->Object->Name(), "Box0");
    // The sixth box begins at 12.5 m, past the limit of 12.
    EXPECT_EQ(physics.RaycastAll(ORIGIN, AHEAD, 12.0f).size(), 5u);  // at 2.5, 4.5, ... 10.5
}

}  // namespace
}  // namespace vellumbra::engine
