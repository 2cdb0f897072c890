/*
 * Checks the geometry of colliders without running a simulation: world-aligned bounds, world-space
 * shape sizes and point containment. A table of builders places box, sphere and capsule colliders
 * on an object at a fixed position, some turned or scaled, and compares the resulting bounds with
 * hand-computed extents. The remaining tests cover Bounds itself, scale inherited from a parent,
 * and the difference between a turned shape and the looser box around it.
 */
#include "vellumbra/engine/physics/collider.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "support/test_device.hpp"

namespace vellumbra::engine {
namespace {

constexpr float EPS = 1e-5f;

TEST(BoundsTest, MinMaxAndContainsIncludeTheFaces) {
    // The second vector holds half sizes, so x runs from 1 - 1 = 0 to 1 + 1 = 2, and Size is twice
    // the extents.
    const Bounds bounds{Vector3(1, 2, 3), Vector3(1, 0.5f, 2)};
    EXPECT_EQ(bounds.Min(), Vector3(0, 1.5f, 1));
    EXPECT_EQ(bounds.Max(), Vector3(2, 2.5f, 5));
    EXPECT_EQ(bounds.Size(), Vector3(2, 1, 4));
    const struct {
        Vector3 Point;
        bool Inside;
    } cases[] = {
        {Vector3(1, 2, 3), true},      {Vector3(0, 1.5f, 1), true},   {Vector3(2, 2.5f, 5), true},
        {Vector3(2.01f, 2, 3), false}, {Vector3(1, 1.49f, 3), false}, {Vector3(1, 2, 5.01f), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bounds.Contains(c.Point), c.Inside)
            << c.Point.x << ", " << c.Point.y << ", " << c.Point.z;
    }
}

struct BoundsCase {
    // Becomes part of the test's name, so GoogleTest needs it to be unique and made of letters,
    // digits or underscores.
    const char* Name;
    std::function<Handle<Collider>(SceneObject&)> Build;  // the object is at (1, 2, 3)
    Vector3 Extents;
    // Added to the object's position to get the expected centre; it stays zero unless the collider
    // sits off its object's origin.
    Vector3 CenterOffset{0.0f};
};

class ColliderBoundsTest : public ::testing::TestWithParam<BoundsCase> {
protected:
    // GoogleTest builds a new fixture for each parameter, so every case starts with its own device
    // and world.
    testing::TestDevice device{"bounds"};
};

TEST_P(ColliderBoundsTest, WorldAlignedBoxAroundTheShape) {
    auto object = device->GetWorld().CreateObject("Shape");
    object->SetPosition(Vector3(1, 2, 3));
    // The builder may still turn or scale the object, so the bounds are read only after it has
    // run.
    Handle<Collider> collider = GetParam().Build(*object);
    const Bounds bounds = collider->GetBounds();
    EXPECT_TRUE(
        math::ApproximatelyEqual(bounds.Center, Vector3(1, 2, 3) + GetParam().CenterOffset, EPS))
        << bounds.Center.x << " " << bounds.Center.y << " " << bounds.Center.z;
    EXPECT_TRUE(math::ApproximatelyEqual(bounds.Extents, GetParam().Extents, EPS))
        << bounds.Extents.x << " " << bounds.Extents.y << " " << bounds.Extents.z;
}

// Half the diagonal of a unit square, about 0.7071: the reach of a box of side 1 after a 45 degree
// turn, as 0.5 * cos 45 + 0.5 * sin 45.
const float HALF_DIAGONAL = std::sqrt(0.5f);

INSTANTIATE_TEST_SUITE_P(
    Cases, ColliderBoundsTest,
    ::testing::Values(
        BoundsCase{"Box",
                   [](SceneObject& o) {
                       return Handle<Collider>(o.AddComponent<BoxCollider>(Vector3(2, 4, 6)));
                   },
                   Vector3(1, 2, 3)},
        BoundsCase{"BoxQuarterTurnAboutY",
                   [](SceneObject& o) {
                       // The quarter turn swaps the x and z extents, so half sizes (1, 0.5, 0.5)
                       // become (0.5, 0.5, 1).
                       o.SetEulerAngles(Vector3(0, 90, 0));
                       return Handle<Collider>(o.AddComponent<BoxCollider>(Vector3(2, 1, 1)));
                   },
                   Vector3(0.5f, 0.5f, 1)},
        BoundsCase{"BoxEighthTurnAboutZ",
                   [](SceneObject& o) {
                       o.SetEulerAngles(Vector3(0, 0, 45));
                       return Handle<Collider>(o.AddComponent<BoxCollider>());
                   },
                   Vector3(HALF_DIAGONAL, HALF_DIAGONAL, 0.5f)},
        BoundsCase{"BoxScaledAndTurnedWithCenter",
                   [](SceneObject& o) {
                       // The scale also stretches the collider's centre from (1, 0, 0) to (2, 0,
                       // 0), and the turn about Y then takes it to (0, 0, -2).
                       o.SetLocalScale(Vector3(2, 1, 1));
                       o.SetEulerAngles(Vector3(0, 90, 0));
                       return Handle<Collider>(
                           o.AddComponent<BoxCollider>(Vector3(1.0f), Vector3(1, 0, 0)));
                   },
                   Vector3(0.5f, 0.5f, 1), Vector3(0, 0, -2)},
        BoundsCase{"SphereUnevenScale",
                   [](SceneObject& o) {
                       // A sphere stays round by using the largest scale by magnitude: 0.5 * |-3|
                       // = 1.5 on every axis.
                       o.SetLocalScale(Vector3(1, -3, 2));
                       return Handle<Collider>(o.AddComponent<SphereCollider>(0.5f));
                   },
                   Vector3(1.5f)},
        BoundsCase{"CapsuleUpright",
                   [](SceneObject& o) {
                       // The height of 3 includes the rounded ends, so the vertical extent is 1.5
                       // and not 1.5 plus the radius.
                       return Handle<Collider>(o.AddComponent<CapsuleCollider>(0.5f, 3.0f));
                   },
                   Vector3(0.5f, 1.5f, 0.5f)},
        BoundsCase{"CapsuleShorterThanItsWidthIsABall",
                   [](SceneObject& o) {
                       // The width of 2 exceeds the height of 0.5, so no straight part is left and
                       // the radius alone sets the extents.
                       return Handle<Collider>(o.AddComponent<CapsuleCollider>(1.0f, 0.5f));
                   },
                   Vector3(1.0f)},
        BoundsCase{"CapsuleAlongZTurnedAboutX",
                   [](SceneObject& o) {
                       // The turn takes the capsule's Z axis onto -Y, so its half height of 2
                       // shows up in y.
                       o.SetEulerAngles(Vector3(90, 0, 0));
                       return Handle<Collider>(
                           o.AddComponent<CapsuleCollider>(0.5f, 4.0f, CapsuleAxis::Z));
                   },
                   Vector3(0.5f, 2.0f, 0.5f)}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ColliderTest, WorldShapeScalesSizesByTheObjectsWorldScale) {
    testing::TestDevice device{"shapes"};
    auto parent = device->GetWorld().CreateObject("Parent");
    parent->SetLocalScale(Vector3(2.0f));
    auto object = device->GetWorld().CreateObject("Child", parent.Get());
    object->SetLocalScale(Vector3(1, 2, 3));
    auto box = object->AddComponent<BoxCollider>(Vector3(1, 1, 1));
    auto capsule = object->AddComponent<CapsuleCollider>(0.25f, 2.0f, CapsuleAxis::X);
    // World scale is the parent's 2 times (1, 2, 3), that is (2, 4, 6), and half of a unit box at
    // that scale is (1, 2, 3).
    EXPECT_EQ(box->WorldShape().HalfExtents, Vector3(1, 2, 3));
    const ColliderShape shape = capsule->WorldShape();
    EXPECT_FLOAT_EQ(shape.Radius, 0.25f * 6.0f);      // the larger of Y and Z
    EXPECT_FLOAT_EQ(shape.HalfSegment, 2.0f - 1.5f);  // half of 2 * 2, less the radius
}

TEST(ColliderTest, ContainsPointFollowsTheTurnedShape) {
    testing::TestDevice device{"contains"};
    auto object = device->GetWorld().CreateObject("Box");
    // After this turn a corner edge points along Z at a distance of about 1.414. The point (0.9,
    // 0, 0.9) lies about 1.27 out along a face normal, past the face at 1, yet inside the aligned
    // bounds, which reach 1.414 in x and z.
    object->SetEulerAngles(Vector3(0, 45, 0));
    auto box = object->AddComponent<BoxCollider>(Vector3(2.0f));
    EXPECT_TRUE(box->ContainsPoint(Vector3(0, 0, 1.4f)));      // towards a corner
    EXPECT_FALSE(box->ContainsPoint(Vector3(0.9f, 0, 0.9f)));  // past a face
    EXPECT_TRUE(box->GetBounds().Contains(Vector3(0.9f, 0, 0.9f)));
}

}  // namespace
}  // namespace vellumbra::engine
