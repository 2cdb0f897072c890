// Snap volumes mark the shared objects their peer controls as they enter or
// are found inside, and unmark any that leave; the testbed snaps its object on
// the P key.

#include <gtest/gtest.h>

#include <string>

#include "objects/objects_room.hpp"

namespace vellumbra {
namespace {

using engine::Vector3;
using testing::ObjectsRoom;

class SnapVolumeFixture : public ::testing::Test {
protected:
    ObjectsRoom room;
    engine::Device* a = nullptr;
    engine::Handle<PickedObjectHandler> block;
    engine::Handle<SnapVolume> board;

    void SetUp() override {
        a = &room.Add("A");
        room.Enter(*a, "Ann_000");
        ObjectsRoom::ToggleObjectsMode(*a);
        room.Run(2);
        block = ObjectsRoom::Block(*a, 1);
        block->SetKinematic(true);
        board = ObjectsRoom::Volume(*a, "plane");
    }
    void MoveBlock(const Vector3& offsetFromBoard) {
        block->Object().SetPosition(board->Object().Position() + offsetFromBoard);
        room.Run(3);
    }
};

TEST_F(SnapVolumeFixture, EnteringMarksLeavingUnmarksAndTheVolumeIsRemembered) {
    EXPECT_FALSE(block->ShouldSnapObject);
    MoveBlock({0.05f, 0.05f, 0.0f});
    EXPECT_TRUE(block->ShouldSnapObject);
    EXPECT_EQ(block->SnapVolume.Get(), &board->Object());
    MoveBlock({0.0f, 1.0f, 0.0f});
    EXPECT_FALSE(block->ShouldSnapObject);
    EXPECT_EQ(block->SnapVolume.Get(), &board->Object()) << "still the last volume that marked it";
}

TEST_F(SnapVolumeFixture, CentreOutsideTheBoxIsMarkedOnEntryButNeverByTheStayRule) {
    // The true centre 0.5 m beside the block: its collider overlaps the board
    // while its centre is far outside.
    block->_actualCenter = Vector3(10.0f, 0.0f, 0.0f);
    MoveBlock({0.1f, 0.05f, 0.0f});
    EXPECT_TRUE(block->ShouldSnapObject) << "entry marks whatever the centre";
    block->ShouldSnapObject = false;
    room.Run(3);
    EXPECT_FALSE(block->ShouldSnapObject) << "the stay rule looks at the centre";
    block->_actualCenter = Vector3(0.0f);
    room.Run(3);
    EXPECT_TRUE(block->ShouldSnapObject) << "and raises the flag once it is inside";
}

TEST_F(SnapVolumeFixture, TurnedVolumeTestsTheCentreAgainstItsWorldAlignedBox) {
    // The board's box is 0.3 m wide; turned 45°, its world-aligned box reaches
    // 0.212 m out along X and Z. A centre at (0.19, 0, 0.19) lies in that box,
    // outside the turned box itself.
    struct Case {
        float Yaw;
        bool Marked;
    };
    for (const Case c : {Case{0.0f, false}, Case{45.0f, true}}) {
        board->Object().SetRotation(engine::math::Euler(0.0f, c.Yaw, 0.0f));
        MoveBlock({0.1f, 0.0f, 0.1f});
        block->_actualCenter = Vector3(1.8f, 0.0f, 1.8f);  // 0.09 m further along X and Z
        block->ShouldSnapObject = false;
        room.Run(3);
        EXPECT_EQ(block->ShouldSnapObject, c.Marked) << c.Yaw;
        block->_actualCenter = Vector3(0.0f);
        MoveBlock({0.0f, 1.0f, 0.0f});
    }
}

TEST_F(SnapVolumeFixture, NonSharedAndUnhandledPickablesAreNeverMarked) {
    // A set's piece: shared off, its networked object two levels up.
    engine::World& world = a->GetWorld();
    auto set = world.CreateObject("Set", &ObjectsRoom::Reference(*a));
    auto pieces = world.CreateObject("Pieces", set.Get());
    auto piece = world.CreateObject("Piece", pieces.Get());
    piece->SetTag("pickable");
    piece->SetLocalScale(Vector3(0.05f));
    piece->AddComponent<engine::BoxCollider>();
    auto handler = piece->AddComponent<PickedObjectHandler>();
    handler->IsShared = false;
    auto bare = world.CreateObject("Bare", &ObjectsRoom::Reference(*a));
    bare->SetTag("pickable");
    bare->SetLocalScale(Vector3(0.05f));
    bare->AddComponent<engine::BoxCollider>();
    for (engine::SceneObject* object : {piece.Get(), bare.Get()}) {
        object->SetPosition(board->Object().Position());
    }
    room.Run(4);
    EXPECT_FALSE(handler->ShouldSnapObject);
    EXPECT_FALSE(handler->SnapVolume);
}

// Two peers: A (the master) controls the blocks at first.
class SnapVolumeTwoPeers : public ::testing::Test {
protected:
    ObjectsRoom room;
    engine::Device* a = nullptr;
    engine::Device* b = nullptr;

    void SetUp() override {
        a = &room.Add("A");
        b = &room.Add("B");
        room.Enter(*a, "Ann_000");
        room.Enter(*b, "Bob_000");
        for (engine::Device* device : {a, b}) {
            ObjectsRoom::ToggleObjectsMode(*device);
        }
        room.Run(5);
    }
};

TEST_F(SnapVolumeTwoPeers, ObjectBroughtInByAnotherPeerIsMarkedOnceThisPeerTakesItOver) {
    auto onA = ObjectsRoom::Block(*a, 2);
    auto onB = ObjectsRoom::Block(*b, 2);
    onA->SetKinematic(true);
    const Vector3 inside =
        ObjectsRoom::Volume(*a, "plane")->Object().Position() + Vector3(0.0f, 0.05f, 0.0f);
    onA->Object().SetPosition(inside);
    ASSERT_TRUE(
        room.RunUntil([&] { return glm::distance(onB->Object().Position(), inside) < 1e-4f; }));
    room.Run(3);
    EXPECT_TRUE(onA->ShouldSnapObject);
    EXPECT_FALSE(onB->ShouldSnapObject) << "B does not control it";

    ASSERT_TRUE(onB->NetworkedObject->RequestOwnership());
    ASSERT_TRUE(room.RunUntil([&] { return onB->NetworkedObject->IsControlledLocally(); }));
    room.Run(3);
    EXPECT_TRUE(onB->ShouldSnapObject) << "the stay rule marks it now";

    // Leaving lowers the flag on every peer, A included, which no longer
    // controls it.
    onB->SetKinematic(true);
    onB->Object().SetPosition(inside + Vector3(0.0f, 1.0f, 0.0f));
    ASSERT_TRUE(room.RunUntil([&] { return onA->Object().Position().y > inside.y + 0.5f; }));
    room.Run(3);
    EXPECT_FALSE(onA->ShouldSnapObject);
    EXPECT_FALSE(onB->ShouldSnapObject);
}

// The testbed beside the picker: both answer the P key.
TEST_F(SnapVolumeFixture, TestbedAndPickerBothAnswerThePKey) {
    engine::World& world = a->GetWorld();
    auto bed = world.CreateObject("Testbed", &ObjectsRoom::Reference(*a));
    bed->SetPosition({0.0f, 1.5f, 2.0f});
    bed->AddComponent<engine::BoxCollider>(Vector3(1.0f));
    auto testbed = bed->AddComponent<SnapVolumeTestbed>();
    testbed->_gridType = GridType::plane;
    testbed->_snapObject = block->Object().Self();
    room.Run(1);
    ASSERT_TRUE(testbed->_collider && testbed->_collider->IsTrigger);

    // Turned and off the grid: cells lie at odd multiples of 0.025 m.
    const engine::Quaternion turned = engine::math::Euler(0.0f, 20.0f, 0.0f);
    block->Object().SetPositionAndRotation(bed->Position() + Vector3(0.06f, 0.01f, -0.03f), turned);
    room.Run(1);
    const Vector3 start = block->Object().Position();
    const Vector3 cell = bed->Position() + Vector3(0.075f, 0.0f, -0.025f);

    engine::LogCapture capture(a->GetLog());
    ObjectsRoom::PressP(*a);
    a->StepFrame(0.05);
    ObjectsRoom::ReleaseP(*a);
    EXPECT_TRUE(capture.Contains("Snapping Position"));
    EXPECT_TRUE(capture.Contains("Entered Activate Picker")) << "the picker heard the same key";
    int checked = 0;
    for (const std::string& line : capture.Texts()) {
        checked += line == "Checking" ? 1 : 0;
    }
    EXPECT_EQ(checked, 4) << "a window of +-2 half steps: two odd values each way";

    // Halfway through 0.3 s, then there, unturned.
    a->StepFrames(3, 0.05);
    const Vector3 halfway = block->Object().Position();
    EXPECT_NEAR(glm::distance(halfway, start), glm::distance(cell, start) * 0.5f, 0.01f);
    a->StepFrames(4, 0.05);
    EXPECT_LT(glm::distance(block->Object().Position(), cell), 1e-5f);
    EXPECT_TRUE(engine::math::SameRotation(block->Object().Rotation(), turned));
}

}  // namespace
}  // namespace vellumbra
