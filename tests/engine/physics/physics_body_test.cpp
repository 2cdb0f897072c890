/*
 * Runs PhysicsBody inside a TestDevice world and checks where gravity, teleports, contacts and
 * setters leave the object. Each test builds a crate from an object, a box collider and a body,
 * then advances frames exactly one fixed step long, so the expected numbers follow from the step
 * count. Results are read on two sides: the object's position and the body's velocity, with
 * raycasts and the body count showing what the physics world itself holds. Setters are called
 * between steps, and their effect is read after the next ones.
 */
#include "vellumbra/engine/physics/physics_body.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/test_device.hpp"
#include "vellumbra/engine/physics/collider.hpp"
#include "vellumbra/engine/physics/physics_world.hpp"

namespace vellumbra::engine {
namespace {

constexpr double BODY_STEP = PhysicsWorld::FIXED_STEP;
// GRAVITY is negative, along Y. G is its positive size, so the formulas below subtract it.
constexpr float G = -PhysicsWorld::GRAVITY;

class PhysicsBodyTest : public ::testing::Test {
protected:
    // Has to stay the first member: the two references below are bound from it, and members are
    // initialised in order of declaration.
    testing::TestDevice device{"bodies"};
    World& world = device->GetWorld();
    PhysicsWorld& physics = device->Service<PhysicsWorld>();

    Handle<SceneObject> MakeCrate(const Vector3& position, bool kinematic = false) {
        auto object = world.CreateObject("Crate");
        object->SetPosition(position);
        object->AddComponent<BoxCollider>();
        object->AddComponent<PhysicsBody>(kinematic);
        return object;
    }

    // A frame as long as the fixed step makes one frame one physics step; with another length the
    // step counts in the tests would no longer hold.
    void Steps(int count) { device->StepFrames(count, BODY_STEP); }
};

TEST_F(PhysicsBodyTest, SimulatedBodyFallsUnderGravity) {
    auto crate = MakeCrate(Vector3(0, 100, 0));
    auto body = crate->GetComponent<PhysicsBody>();
    Steps(10);
    // Bullet integrates velocity first, then position, one 0.02 s step at a time.
    const float seconds = 10 * static_cast<float>(BODY_STEP);
    EXPECT_NEAR(body->Velocity().y, -G * seconds, 1e-3f);
    // Step k moves the crate by k * G * 0.02 * 0.02, and 1 + 2 + ... + 10 is 55, so it falls 0.022
    // * G. The continuous formula would give 0.020 * G, which lies outside the tolerance.
    const float fallen = G * static_cast<float>(BODY_STEP * BODY_STEP) * (10 * 11 / 2);
    EXPECT_NEAR(crate->Position().y, 100.0f - fallen, 1e-3f);
    EXPECT_FLOAT_EQ(crate->Position().x, 0.0f);
}

TEST_F(PhysicsBodyTest, KinematicSwitchStopsTheBodyThenFollowsTheObjectThenFallsAgain) {
    auto crate = MakeCrate(Vector3(0, 100, 0));
    auto body = crate->GetComponent<PhysicsBody>();
    Steps(10);
    // Makes sure the crate is in motion; otherwise the standstill checked below would prove
    // nothing.
    ASSERT_LT(crate->Position().y, 99.9f);

    body->SetKinematic(true);
    const Vector3 held = crate->Position();
    Steps(5);
    // Compared exactly: a kinematic body must not write even a rounding error back to its object.
    EXPECT_EQ(crate->Position(), held);
    EXPECT_EQ(body->Velocity(), Vector3(0.0f));

    // Moved by hand 0.1 m a step, it reports that speed and stays where put.
    for (int i = 1; i <= 3; ++i) {
        // Offsets are taken from the held position, so the targets are 0.1, 0.2 and 0.3 m and no
        // error adds up.
        crate->SetPosition(held + Vector3(0.1f * static_cast<float>(i), 0, 0));
        Steps(1);
    }
    EXPECT_TRUE(math::ApproximatelyEqual(crate->Position(), held + Vector3(0.3f, 0, 0)));
    // 0.1 m in a 0.02 s step is 5 m/s.
    EXPECT_NEAR(body->Velocity().x, 5.0f, 1e-2f);
    // Its collider follows it.
    EXPECT_NEAR(physics.Raycast(held + Vector3(5, 0, 0), Vector3(-1, 0, 0))->Distance, 4.2f, 2e-3f);

    body->SetKinematic(false);
    const Vector3 released = crate->Position();
    Steps(1);
    EXPECT_NEAR(body->Velocity().y, -G * static_cast<float>(BODY_STEP), 1e-4f);
    // The 5 m/s it was carried with is not passed on at release: after one step the body has just
    // one step's worth of gravity.
    EXPECT_NEAR(body->Velocity().x, 0.0f, 1e-4f);
    EXPECT_LT(crate->Position().y, released.y);
}

TEST_F(PhysicsBodyTest, FallingCrateComesToRestOnAStaticFloor) {
    auto floor = world.CreateObject("Floor");
    floor->AddComponent<BoxCollider>(Vector3(20, 1, 20));  // top at y = 0.5
    auto crate = MakeCrate(Vector3(0, 3, 0));
    Steps(150);
    // The floor's top at 0.5 plus half the crate's height of 1 puts the centre at 1.0.
    EXPECT_NEAR(crate->Position().y, 1.0f, 0.05f);
    EXPECT_NEAR(crate->GetComponent<PhysicsBody>()->Velocity().y, 0.0f, 0.05f);
}

TEST_F(PhysicsBodyTest, KinematicBodyStaysWhereItsObjectIs) {
    auto crate = MakeCrate(Vector3(0, 5, 0), true);
    Steps(20);
    EXPECT_EQ(crate->Position(), Vector3(0, 5, 0));
}

TEST_F(PhysicsBodyTest, TriggerOnABodyDoesNotHoldItUp) {
    auto floor = world.CreateObject("Floor");
    floor->AddComponent<BoxCollider>(Vector3(20, 1, 20))->IsTrigger = true;
    auto crate = MakeCrate(Vector3(0, 3, 0));
    Steps(50);
    // On a solid floor the centre would stop at y = 1. In 50 steps free fall covers about 0.51 *
    // G, which takes it well below zero.
    EXPECT_LT(crate->Position().y, 0.0f);
}

TEST_F(PhysicsBodyTest, MovingTheObjectOfASimulatedBodyTeleportsIt) {
    auto crate = MakeCrate(Vector3(0, 100, 0));
    auto body = crate->GetComponent<PhysicsBody>();
    Steps(5);
    const float speed = body->Velocity().y;
    crate->SetPosition(Vector3(7, 50, 0));
    Steps(1);
    EXPECT_NEAR(crate->Position().x, 7.0f, 1e-5f);
    // The teleport keeps the velocity. The next step adds gravity to it first and then moves the
    // body from the new height, so the fall goes on from 50.
    EXPECT_NEAR(crate->Position().y,
                50.0f + (speed - G * static_cast<float>(BODY_STEP)) * BODY_STEP, 1e-3f);
}

TEST_F(PhysicsBodyTest, VelocitySetByHandCarriesTheBody) {
    auto crate = MakeCrate(Vector3(0, 0, 0));
    auto body = crate->GetComponent<PhysicsBody>();
    body->SetUseGravity(false);
    body->SetVelocity(Vector3(2, 0, 0));
    Steps(50);
    // 2 m/s for 50 steps of 0.02 s is 2 m; damping would show here and in the velocity.
    EXPECT_NEAR(crate->Position().x, 2.0f, 1e-3f);
    EXPECT_NEAR(crate->Position().y, 0.0f, 1e-5f);
    EXPECT_NEAR(body->Velocity().x, 2.0f, 1e-4f);
}

TEST_F(PhysicsBodyTest, DisabledBodyLeavesItsCollidersStatic) {
    auto crate = MakeCrate(Vector3(0, 10, 0));
    crate->GetComponent<PhysicsBody>()->SetEnabled(false);
    Steps(10);
    EXPECT_EQ(crate->Position(), Vector3(0, 10, 0));
    // A disabled body is not counted, and its object stays exactly where it was put.
    EXPECT_EQ(physics.BodyCount(), 0u);
    crate->GetComponent<PhysicsBody>()->SetEnabled(true);
    Steps(10);
    EXPECT_LT(crate->Position().y, 10.0f);
}

TEST_F(PhysicsBodyTest, ChangingMassOrGravityInFlightKeepsTheVelocity) {
    auto crate = MakeCrate(Vector3(0, 100, 0));
    auto body = crate->GetComponent<PhysicsBody>();
    Steps(10);
    const float speed = body->Velocity().y;
    body->SetMass(5.0f);
    Steps(1);
    // The fall does not depend on mass, so the step after the change adds the same G * 0.02 as
    // before.
    EXPECT_NEAR(body->Velocity().y, speed - G * static_cast<float>(BODY_STEP), 1e-4f);
    body->SetUseGravity(false);
    Steps(5);
    // Same value as above after five more steps: without gravity the speed is neither raised nor
    // reset.
    EXPECT_NEAR(body->Velocity().y, speed - G * static_cast<float>(BODY_STEP), 1e-4f);
}

TEST_F(PhysicsBodyTest, RefusedMassIsLoggedAndKept) {
    auto body = MakeCrate(Vector3(0.0f))->GetComponent<PhysicsBody>();
    body->SetMass(3.0f);
    LogCapture log(device->GetLog());
    body->SetMass(-1.0f);
    body->SetMass(0.0f);
    EXPECT_EQ(body->Mass(), 3.0f);
    EXPECT_THAT(log.Texts(),
                ::testing::ElementsAre("PhysicsBody on \"Crate\": mass -1 refused, it must be a "
                                       "positive number of kilograms; the mass stays 3",
                                       "PhysicsBody on \"Crate\": mass 0 refused, it must be a "
                                       "positive number of kilograms; the mass stays 3"));
}

TEST_F(PhysicsBodyTest, CollisionKeepsTheMomentumOfBothMasses) {
    // Two boxes slide into each other without gravity: afterwards both move
    // the heavy one's way, with the momentum they had (10 * 2 - 1 * 2), the
    // light one no slower than the heavy one.
    auto heavy = MakeCrate(Vector3(-2, 0, 0));
    auto light = MakeCrate(Vector3(2, 0, 0));
    auto heavyBody = heavy->GetComponent<PhysicsBody>();
    auto lightBody = light->GetComponent<PhysicsBody>();
    heavyBody->SetMass(10.0f);
    for (auto* body : {heavyBody.Get(), lightBody.Get()}) {
        body->SetUseGravity(false);
    }
    heavyBody->SetVelocity(Vector3(2, 0, 0));
    lightBody->SetVelocity(Vector3(-2, 0, 0));
    // The facing sides are 3 m apart and close at 4 m/s, so the boxes meet after 0.75 s, within
    // the 2 s simulated.
    Steps(100);
    const float heavySpeed = heavyBody->Velocity().x;
    const float lightSpeed = lightBody->Velocity().x;
    // Moving on together, both would have 18 / 11, about 1.64 m/s, which also meets the two bounds
    // below.
    EXPECT_NEAR(10.0f * heavySpeed + lightSpeed, 18.0f, 0.01f);
    EXPECT_GT(heavySpeed, 1.0f);
    EXPECT_GE(lightSpeed, heavySpeed - 1e-3f);
    EXPECT_LT(heavy->Position().x, light->Position().x);
}

TEST_F(PhysicsBodyTest, CollidersBelowABodyMoveWithItAndDoNotPushIt) {
    // A crate with a handle sticking out: the handle's collider, on a child,
    // is part of the body, so the body neither collides with it nor leaves it.
    auto crate = MakeCrate(Vector3(0, 100, 0));
    auto handle = world.CreateObject("Handle", crate.Get());
    // The handle spans x from 0.35 to 0.85 and the crate ends at 0.5, so they overlap by 0.15 m.
    // Treated as separate shapes they would push each other apart.
    handle->SetLocalPosition(Vector3(0.6f, 0, 0));  // sunk into the crate
    handle->AddComponent<BoxCollider>(Vector3(0.5f));
    auto body = crate->GetComponent<PhysicsBody>();
    body->SetUseGravity(false);
    body->SetVelocity(Vector3(0, 0, 1));
    Steps(50);
    EXPECT_TRUE(math::ApproximatelyEqual(crate->Position(), Vector3(0, 100, 1), 1e-3f));
    EXPECT_TRUE(math::SameRotation(crate->Rotation(), math::Identity(), 1e-2f));
    // The handle's outer side is at 0.6 + 0.25 = 0.85, and 5 - 0.85 is 4.15. Had the handle stayed
    // at z = 0, this ray at z = 1 would miss it.
    EXPECT_NEAR(
        physics.Raycast(Vector3(5, 100, 1), Vector3(-1, 0, 0), 10.0f, ~LayerMask{0})->Distance,
        4.15f, 2e-3f);
}

TEST_F(PhysicsBodyTest, BodyAddedBelowAnotherTakesItsOwnColliders) {
    auto outer = MakeCrate(Vector3(0, 50, 0), true);
    auto inner = world.CreateObject("Inner", outer.Get());
    inner->SetLocalPosition(Vector3(5, 0, 0));
    inner->AddComponent<SphereCollider>(0.5f);
    // Without a body of its own, the sphere would belong to the kinematic outer one and hang at 50
    // with it.
    inner->AddComponent<PhysicsBody>();
    Steps(10);
    EXPECT_EQ(outer->Position(), Vector3(0, 50, 0));
    EXPECT_LT(inner->Position().y, 49.9f);
}

}  // namespace
}  // namespace vellumbra::engine
