// Friction, bounce, sleeping bodies and the solver's iterations, and a tower of
// wooden blocks standing on them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "support/test_device.hpp"
#include "vellumbra/engine/physics/collider.hpp"
#include "vellumbra/engine/physics/physics_body.hpp"
#include "vellumbra/engine/physics/physics_world.hpp"

namespace vellumbra::engine {
namespace {

constexpr double STACK_STEP = PhysicsWorld::FIXED_STEP;
constexpr int STEPS_PER_SECOND = 50;

// 54 blocks in 18 crossed layers of three, as a tower game stacks them.
constexpr int LAYERS = 18;
const Vector3 BLOCK_SIZE(0.15f, 0.03f, 0.05f);
constexpr float BLOCK_MASS = 0.135f;  // 600 kg per cubic metre
constexpr float BLOCK_FRICTION = 0.6f;
// Between the blocks of a layer, so that neighbours do not start in contact.
constexpr float LAYER_GAP = 0.001f;
// What a world holding such a tower is set to.
constexpr int TOWER_SUBSTEPS = 8;
constexpr int TOWER_SOLVER_ITERATIONS = 20;

class StackingTest : public ::testing::Test {
protected:
    testing::TestDevice device{"stacking"};
    World& world = device->GetWorld();
    PhysicsWorld& physics = device->Service<PhysicsWorld>();

    void SetUp() override {
        physics.SetSubsteps(TOWER_SUBSTEPS);
        physics.SetSolverIterations(TOWER_SOLVER_ITERATIONS);
    }

    Handle<SceneObject> MakeFloor(const Vector3& position = Vector3(0, -0.5f, 0)) {
        auto floor = world.CreateObject("Floor");
        floor->SetPosition(position);
        floor->AddComponent<BoxCollider>(Vector3(20, 1, 20))->Friction = BLOCK_FRICTION;
        return floor;
    }

    Handle<SceneObject> MakeBlock(const std::string& name, const Vector3& position,
                                  const Quaternion& rotation) {
        auto block = world.CreateObject(name);
        block->SetPositionAndRotation(position, rotation);
        block->AddComponent<BoxCollider>(BLOCK_SIZE)->Friction = BLOCK_FRICTION;
        auto body = block->AddComponent<PhysicsBody>();
        body->SetMass(BLOCK_MASS);
        body->SetCanSleep(true);
        return block;
    }

    // Layer by layer from the floor up; odd layers turned a quarter about Y.
    std::vector<Handle<SceneObject>> MakeTower() {
        std::vector<Handle<SceneObject>> blocks;
        const Quaternion across = math::AngleAxis(90.0f, Vector3(0, 1, 0));
        for (int layer = 0; layer < LAYERS; ++layer) {
            const bool turned = layer % 2 == 1;
            const float y = BLOCK_SIZE.y * (static_cast<float>(layer) + 0.5f);
            for (int slot = -1; slot <= 1; ++slot) {
                const float offset = (BLOCK_SIZE.z + LAYER_GAP) * static_cast<float>(slot);
                const Vector3 position =
                    turned ? Vector3(offset, y, 0.0f) : Vector3(0.0f, y, offset);
                blocks.push_back(MakeBlock("Block" + std::to_string(blocks.size()), position,
                                           turned ? across : Quaternion(1, 0, 0, 0)));
            }
        }
        return blocks;
    }

    static std::vector<Vector3> Positions(const std::vector<Handle<SceneObject>>& blocks) {
        std::vector<Vector3> positions;
        for (const auto& block : blocks) {
            positions.push_back(block->Position());
        }
        return positions;
    }

    static std::vector<Quaternion> Rotations(const std::vector<Handle<SceneObject>>& blocks) {
        std::vector<Quaternion> rotations;
        for (const auto& block : blocks) {
            rotations.push_back(block->Rotation());
        }
        return rotations;
    }

    static float LargestMove(const std::vector<Handle<SceneObject>>& blocks,
                             const std::vector<Vector3>& from, std::size_t skip = SIZE_MAX) {
        float largest = 0.0f;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            if (i != skip) {
                largest = std::max(largest, glm::length(blocks[i]->Position() - from[i]));
            }
        }
        return largest;
    }

    void Seconds(float seconds) {
        device->StepFrames(static_cast<int>(std::lround(seconds * STEPS_PER_SECOND)), STACK_STEP);
    }
};

TEST(PhysicsDefaultsTest, DefaultsAreBulletsAndBodiesStayAwake) {
    testing::TestDevice device{"defaults"};
    World& world = device->GetWorld();
    PhysicsWorld& physics = device->Service<PhysicsWorld>();
    EXPECT_EQ(physics.SolverIterations(), 10);
    EXPECT_EQ(physics.Substeps(), 1);
    world.CreateObject("Floor")->AddComponent<BoxCollider>(Vector3(20, 0.2f, 20));
    auto crate = world.CreateObject("Crate");
    auto collider = crate->AddComponent<BoxCollider>(Vector3(0.2f));
    auto body = crate->AddComponent<PhysicsBody>();
    crate->SetPosition(Vector3(0, 0.1f, 0));
    EXPECT_EQ(collider->Friction, 0.5f);
    EXPECT_EQ(collider->Restitution, 0.0f);
    EXPECT_FALSE(body->CanSleep());
    device->StepFrames(5 * STEPS_PER_SECOND, STACK_STEP);
    EXPECT_FALSE(body->IsSleeping());
}

TEST_F(StackingTest, TowerAtItsStartPosesStandsAMinuteAndGoesToSleep) {
    MakeFloor();
    auto blocks = MakeTower();
    const auto start = Positions(blocks);
    Seconds(60);
    EXPECT_LT(LargestMove(blocks, start), 0.002f);
    for (const auto& block : blocks) {
        EXPECT_TRUE(block->GetComponent<PhysicsBody>()->IsSleeping()) << block->Name();
    }
}

// Carried as a player carries it: kinematic, passing through the others, and
// moved in jumps as long as a slow frame: a pull, a wobble into both
// neighbours and down into the layer below, then up and over the top.
TEST_F(StackingTest, MiddleBlockCarriedOutAndPutOnTopLeavesTheTowerStanding) {
    MakeFloor();
    auto blocks = MakeTower();
    Seconds(3);
    const auto settled = Positions(blocks);
    // The middle block of the fifth layer (along X), pulled out along X.
    const std::size_t pulled = 4 * 3 + 1;
    auto block = blocks[pulled];
    auto body = block->GetComponent<PhysicsBody>();
    body->SetKinematic(true);
    body->SetCollides(false);
    const Vector3 from = block->Position();
    const Vector3 jumps[] = {
        {0.03f, 0, 0.01f}, {0.06f, -0.006f, -0.01f}, {0.1f, 0.01f, 0}, {0.2f, 0.01f, 0}};
    for (const Vector3& jump : jumps) {
        block->SetPosition(from + jump);
        Seconds(1.0f / STEPS_PER_SECOND);
    }
    // Up and over the top, crossed with the top layer (which is turned).
    const float top = BLOCK_SIZE.y * (LAYERS + 0.5f) + 0.001f;
    block->SetPositionAndRotation(Vector3(0.3f, top + 0.1f, 0), Quaternion(1, 0, 0, 0));
    Seconds(0.2f);
    block->SetPosition(Vector3(0, top, 0));
    Seconds(0.1f);
    body->SetKinematic(false);
    body->SetCollides(true);
    Seconds(5);

    // Standing: no block has dropped (the tower sags into the gap by no more
    // than a few millimetres) or slid off its layer.
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (i == pulled) {
            continue;
        }
        const Vector3 moved = blocks[i]->Position() - settled[i];
        EXPECT_LT(std::abs(moved.y), 0.003f) << blocks[i]->Name();
        EXPECT_LT(glm::length(Vector3(moved.x, 0, moved.z)), 0.02f) << blocks[i]->Name();
    }
    EXPECT_NEAR(block->Position().y, BLOCK_SIZE.y * (LAYERS + 0.5f), 0.003f);
    EXPECT_NEAR(block->Position().x, 0.0f, 0.005f);
}

// A reset puts every block back at once; the block that lay on top of a
// neighbour goes back beside it. The contacts of where it lay must not come
// with it: they threw it half a metre out of the tower.
TEST_F(StackingTest, BlockMovedFromTheTopBackIntoItsLayerIsNotThrownByItsOldContacts) {
    MakeFloor();
    auto blocks = MakeTower();
    const auto start = Positions(blocks);
    const auto rotations = Rotations(blocks);
    Seconds(3);
    // The top layer is turned (its blocks side by side along X): its middle
    // block goes on top of the side block beside it, crossed, and rests there.
    const std::size_t middle = blocks.size() - 2;
    const std::size_t side = blocks.size() - 1;
    const float top = BLOCK_SIZE.y * (LAYERS + 0.5f) + 0.001f;
    blocks[middle]->SetPositionAndRotation(Vector3(start[side].x, top, 0), Quaternion(1, 0, 0, 0));
    Seconds(4);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        blocks[i]->SetPositionAndRotation(start[i], rotations[i]);
        auto body = blocks[i]->GetComponent<PhysicsBody>();
        body->SetVelocity(Vector3(0.0f));
        body->SetAngularVelocity(Vector3(0.0f));
        body->ForgetContacts();
    }
    Seconds(5);
    EXPECT_LT(LargestMove(blocks, start), 0.002f);
}

// Put back into its slots and to sleep, a tower stands exactly there until
// something touches it; a body that may not sleep takes no notice.
TEST_F(StackingTest, TowerPutToSleepInItsSlotsStaysThereUntilTouched) {
    MakeFloor();
    auto blocks = MakeTower();
    const auto start = Positions(blocks);
    const auto rotations = Rotations(blocks);
    auto awake = MakeBlock("Awake", Vector3(1.0f, BLOCK_SIZE.y * 0.5f, 0), Quaternion(1, 0, 0, 0));
    awake->GetComponent<PhysicsBody>()->SetCanSleep(false);
    for (const auto& block : blocks) {
        block->GetComponent<PhysicsBody>()->SetVelocity(Vector3(0.05f, 0, 0));
    }
    Seconds(1);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        blocks[i]->SetPositionAndRotation(start[i], rotations[i]);
        blocks[i]->GetComponent<PhysicsBody>()->ForgetContacts();
        blocks[i]->GetComponent<PhysicsBody>()->PutToSleep();
    }
    awake->GetComponent<PhysicsBody>()->PutToSleep();
    Seconds(5);
    EXPECT_EQ(LargestMove(blocks, start), 0.0f);
    for (const auto& block : blocks) {
        EXPECT_TRUE(block->GetComponent<PhysicsBody>()->IsSleeping()) << block->Name();
    }
    EXPECT_FALSE(awake->GetComponent<PhysicsBody>()->IsSleeping());

    blocks.back()->GetComponent<PhysicsBody>()->SetVelocity(Vector3(-0.5f, 0, 0));
    Seconds(1.0f / STEPS_PER_SECOND);
    EXPECT_FALSE(blocks.back()->GetComponent<PhysicsBody>()->IsSleeping());
    Seconds(0.5f);
    EXPECT_FALSE(blocks[blocks.size() - 2]->GetComponent<PhysicsBody>()->IsSleeping())
        << "a neighbour it touched";
}

// A block that collides is what a player's hand used to be: the same wobble
// into a neighbour throws it off the tower.
TEST_F(StackingTest, KinematicBlockCollidesOnlyWhileCollisionsAreOn) {
    MakeFloor();
    auto blocks = MakeTower();
    Seconds(3);
    const std::size_t held = 17 * 3 + 1;  // the top layer's middle, along Z
    auto body = blocks[held]->GetComponent<PhysicsBody>();
    body->SetKinematic(true);
    const Vector3 from = blocks[held]->Position();
    for (bool collides : {false, true}) {
        body->SetCollides(collides);
        const auto before = Positions(blocks);
        blocks[held]->SetPosition(from + Vector3(0.01f, 0, 0));
        Seconds(1.0f / STEPS_PER_SECOND);
        blocks[held]->SetPosition(from);
        Seconds(1);
        EXPECT_EQ(LargestMove(blocks, before, held) > 0.01f, collides) << "collides " << collides;
    }
}

TEST_F(StackingTest, SlopeHoldsABlockOnlyWithFriction) {
    auto slope = world.CreateObject("Slope");
    slope->SetRotation(math::AngleAxis(20.0f, Vector3(0, 0, 1)));
    slope->AddComponent<BoxCollider>(Vector3(10, 1, 10))->Friction = 1.0f;
    const struct {
        float Friction;
        bool Slides;
    } cases[] = {{0.0f, true}, {0.6f, false}};
    for (const auto& c : cases) {
        auto block = world.CreateObject("Block");
        block->SetPositionAndRotation(math::Rotate(slope->Rotation(), Vector3(0, 0.6f, 0)),
                                      slope->Rotation());
        block->AddComponent<BoxCollider>(Vector3(0.2f))->Friction = c.Friction;
        block->AddComponent<PhysicsBody>();
        const Vector3 start = block->Position();
        Seconds(2);
        EXPECT_EQ(glm::length(block->Position() - start) > 0.1f, c.Slides)
            << "friction " << c.Friction;
        block->Destroy();
        device->StepFrames(1, STACK_STEP);
    }
}

TEST_F(StackingTest, RestitutionMakesABallBounce) {
    for (float restitution : {0.0f, 0.8f}) {
        auto floor = MakeFloor();
        floor->GetComponent<BoxCollider>()->Restitution = 1.0f;
        auto ball = world.CreateObject("Ball");
        ball->SetPosition(Vector3(0, 1, 0));
        ball->AddComponent<SphereCollider>(0.1f)->Restitution = restitution;
        ball->AddComponent<PhysicsBody>();
        float highestAfterBounce = 0.0f;
        bool bounced = false;
        for (int step = 0; step < 100; ++step) {
            device->StepFrames(1, STACK_STEP);
            const float velocity = ball->GetComponent<PhysicsBody>()->Velocity().y;
            bounced = bounced || velocity > 0.5f;
            if (bounced) {
                highestAfterBounce = std::max(highestAfterBounce, ball->Position().y);
            }
        }
        if (restitution > 0.0f) {
            // 0.8 of the speed back is 0.64 of the 0.9 m fallen.
            EXPECT_NEAR(highestAfterBounce, 0.1f + 0.64f * 0.9f, 0.08f);
        } else {
            EXPECT_FALSE(bounced);
        }
        ball->Destroy();
        floor->Destroy();
        device->StepFrames(1, STACK_STEP);
    }
}

// Two blocks asleep on a floor; the lower one (or the floor) is disturbed in
// each way a player or a game does it, and the upper one must wake.
TEST(SleepingTest, SleepingBlocksWakeWhenTouchedMovedOrUnsupported) {
    using Wake = std::function<void(World&, SceneObject & lower, SceneObject & floor)>;
    const std::pair<const char*, Wake> cases[] = {
        {"lower moved up",
         [](World&, SceneObject& lower, SceneObject&) {
             lower.SetPosition(lower.Position() + Vector3(0, 0.5f, 0));
         }},
        {"lower given a velocity",
         [](World&, SceneObject& lower, SceneObject&) {
             lower.GetComponent<PhysicsBody>()->SetVelocity(Vector3(0, 2, 0));
         }},
        {"lower hit by a falling ball",
         [](World& world, SceneObject& lower, SceneObject&) {
             auto ball = world.CreateObject("Ball");
             ball->SetPosition(lower.Position() + Vector3(0.05f, 0.5f, 0));
             ball->AddComponent<SphereCollider>(0.05f);
             ball->AddComponent<PhysicsBody>()->SetMass(5.0f);
         }},
        {"floor destroyed", [](World&, SceneObject&, SceneObject& floor) { floor.Destroy(); }},
        {"floor moved away",
         [](World&, SceneObject&, SceneObject& floor) { floor.SetPosition(Vector3(0, -10, 0)); }},
        {"lower made kinematic and pulled out",
         [](World&, SceneObject& lower, SceneObject&) {
             lower.GetComponent<PhysicsBody>()->SetKinematic(true);
             lower.SetPosition(lower.Position() + Vector3(0.3f, 0, 0));
         }},
        {"lower body removed",
         [](World&, SceneObject& lower, SceneObject&) {
             lower.GetComponent<PhysicsBody>()->Remove();
             lower.GetComponent<BoxCollider>()->Remove();
         }},
    };
    for (const auto& [name, wake] : cases) {
        testing::TestDevice device{"sleep"};
        World& world = device->GetWorld();
        auto floor = world.CreateObject("Floor");
        floor->SetPosition(Vector3(0, -0.5f, 0));
        floor->AddComponent<BoxCollider>(Vector3(20, 1, 20));
        auto makeBlock = [&](const char* blockName, float y) {
            auto block = world.CreateObject(blockName);
            block->SetPosition(Vector3(0, y, 0));
            block->AddComponent<BoxCollider>(BLOCK_SIZE);
            block->AddComponent<PhysicsBody>()->SetCanSleep(true);
            return block;
        };
        auto lower = makeBlock("Lower", 0.015f);
        auto upper = makeBlock("Upper", 0.045f);
        device->StepFrames(5 * STEPS_PER_SECOND, STACK_STEP);
        ASSERT_TRUE(upper->GetComponent<PhysicsBody>()->IsSleeping()) << name;
        ASSERT_TRUE(lower->GetComponent<PhysicsBody>()->IsSleeping()) << name;
        const float restingHeight = upper->Position().y;

        wake(world, *lower, *floor);
        bool woke = false;
        float moved = 0.0f;
        for (int step = 0; step < STEPS_PER_SECOND; ++step) {
            device->StepFrames(1, STACK_STEP);
            woke = woke || !upper->GetComponent<PhysicsBody>()->IsSleeping();
            moved = std::max(moved, std::abs(upper->Position().y - restingHeight));
        }
        EXPECT_TRUE(woke) << name;
        EXPECT_GT(moved, 0.001f) << name;
    }
}

TEST_F(StackingTest, SettingsOutOfRangeAreRefusedAndLogged) {
    LogCapture log(device->GetLog());
    physics.SetSolverIterations(0);
    physics.SetSolverIterations(PhysicsWorld::MAX_SOLVER_ITERATIONS + 1);
    physics.SetSubsteps(0);
    physics.SetSubsteps(PhysicsWorld::MAX_SUBSTEPS + 1);
    EXPECT_EQ(physics.SolverIterations(), 20);
    EXPECT_EQ(physics.Substeps(), 8);
    EXPECT_THAT(log.Texts(),
                ::testing::ElementsAre(
                    "Physics: solver iterations 0 refused, they must be from 1 to 1000; they stay "
                    "20",
                    "Physics: solver iterations 1001 refused, they must be from 1 to 1000; they "
                    "stay 20",
                    "Physics: substeps 0 refused, they must be from 1 to 32; they stay 8",
                    "Physics: substeps 33 refused, they must be from 1 to 32; they stay 8"));
}

}  // namespace
}  // namespace vellumbra::engine
