// The picked object's snap: the glide of its true centre onto the board's
// nearest cell centre, the two turns about that centre, and the cases in
// which nothing snaps.

#include <gtest/gtest.h>

#include <string>

#include "objects/objects_room.hpp"

namespace vellumbra {
namespace {

using engine::Vector3;
using testing::ObjectsRoom;

// One peer in the objects room with the objects mode on; block 1 waits, its
// body kinematic so that only the snap moves it.
class SnapFixture : public ::testing::Test {
protected:
    ObjectsRoom room;
    engine::Device* a = nullptr;
    engine::Handle<PickedObjectHandler> block;
    engine::Handle<SnapVolume> board;

    void SetUp() override {
        a = &room.Add("A");
        room.Enter(*a, "Ann_000");
        block = ObjectsRoom::Block(*a, 1);
        ObjectsRoom::ToggleObjectsMode(*a);
        room.Run(2);
        // The true centre 0.015 m right of the origin, with the pivot on it.
        block->_actualCenter = Vector3(0.3f, 0.0f, 0.0f);
        block->Pivot()->SetLocalPosition(block->_actualCenter);
        block->SetKinematic(true);
        board = ObjectsRoom::Volume(*a, "plane");
    }

    // Puts the block over the board, turned, and steps until the board marks it.
    void PlaceOverBoard(const engine::Quaternion& rotation) {
        block->Object().SetPositionAndRotation(
            board->Object().Position() + Vector3(0.031f, 0.05f, 0.012f), rotation);
        room.Run(4);
        ASSERT_TRUE(block->ShouldSnapObject);
        ASSERT_EQ(block->SnapVolume.Get(), &board->Object());
    }

    Vector3 ExpectedCell() const {
        // Cell centres at odd multiples of 0.025 m, one half step above the board.
        return board->Object().Position() + Vector3(0.025f, 0.025f, 0.025f);
    }
};

class SnapTimingTest : public SnapFixture, public ::testing::WithParamInterface<int> {};

TEST_P(SnapTimingTest, TrueCentreGlidesOntoTheCellThenTurnsAboutIt) {
    const double frame = 1.0 / GetParam();
    PlaceOverBoard(engine::math::Euler(10.0f, 30.0f, 0.0f));
    engine::SceneObject& modeObject = *block->Object().Parent();
    block->SnapObject();
    ASSERT_TRUE(block->IsSnapping());

    // The glide ends at 0.1 s, with the true centre on the cell centre.
    double t = 0.0;
    while (t + frame <= 0.1 + 1e-9) {
        a->StepFrame(frame);
        t += frame;
    }
    a->StepFrame(frame);
    t += frame;
    EXPECT_LT(glm::distance(block->Object().TransformPoint(block->_actualCenter), ExpectedCell()),
              1e-5f);

    // Through both turns the centre stays put while the block turns.
    while (block->IsSnapping() && t < 2.0) {
        a->StepFrame(frame);
        t += frame;
        EXPECT_LT(
            glm::distance(block->Object().TransformPoint(block->_actualCenter), ExpectedCell()),
            1e-4f)
            << "at " << t << " s";
    }
    EXPECT_GT(t, 0.5 - 1e-9) << "a glide, a pause, a turn, a pause and a turn of 0.1 s each";
    EXPECT_LT(t, 0.5 + 6 * frame + 1e-9);
    EXPECT_TRUE(
        engine::math::SameRotation(block->Object().Rotation(), board->Object().Rotation(), 1e-2f));
    EXPECT_EQ(block->Object().Parent(), &modeObject) << "back under its parent";
    EXPECT_EQ(block->Pivot()->Parent(), &block->Object());
    EXPECT_EQ(block->Pivot()->LocalPosition(), block->_actualCenter);
}

INSTANTIATE_TEST_SUITE_P(FramesPerSecond, SnapTimingTest, ::testing::Values(30, 120));

TEST_F(SnapFixture, FortyFiveDegreesAboutTheRightAxisStaysAtFortyFive) {
    const engine::Quaternion tilted = engine::math::Euler(45.0f, 0.0f, 0.0f);
    PlaceOverBoard(tilted);
    block->SnapObject();
    for (int frame = 0; frame < 100 && block->IsSnapping(); ++frame) {
        a->StepFrame(0.01);
    }
    EXPECT_FALSE(block->IsSnapping());
    EXPECT_TRUE(engine::math::SameRotation(block->Object().Rotation(), tilted, 1e-2f));
    EXPECT_LT(glm::distance(block->ActualPosition, ExpectedCell()), 1e-4f);
}

TEST_F(SnapFixture, NothingSnapsWhenItMayNot) {
    PlaceOverBoard(engine::math::Identity());
    const Vector3 putDown = block->Object().Position();
    struct Case {
        const char* Name;
        void (*Spoil)(PickedObjectHandler&);
        void (*Mend)(PickedObjectHandler&);
    };
    const Case cases[] = {
        {"held", [](PickedObjectHandler& h) { h.IsPicked = true; },
         [](PickedObjectHandler& h) { h.IsPicked = false; }},
        {"not marked", [](PickedObjectHandler& h) { h.ShouldSnapObject = false; },
         [](PickedObjectHandler& h) { h.ShouldSnapObject = true; }},
        {"no volume", [](PickedObjectHandler& h) { h.SnapVolume = {}; },
         [](PickedObjectHandler&) {}},
    };
    engine::Handle<engine::SceneObject> volume = block->SnapVolume;
    for (const Case& c : cases) {
        c.Spoil(*block);
        block->SnapObject();
        a->StepFrames(60, 0.01);
        EXPECT_FALSE(block->IsSnapping()) << c.Name;
        EXPECT_EQ(block->Object().Position(), putDown) << c.Name;
        c.Mend(*block);
        block->SnapVolume = volume;
    }
}

TEST_F(SnapFixture, NoGridPointWithinOneUnitLeavesTheObjectWhereItIs) {
    PlaceOverBoard(engine::math::Identity());
    // The board moves 2 m away after marking the block: its window now holds
    // nothing near the block.
    board->Object().Translate({2.0f, 0.0f, 0.0f});
    const Vector3 putDown = block->Object().Position();
    engine::LogCapture capture(a->GetLog());
    block->SnapObject();
    a->StepFrames(60, 0.01);
    EXPECT_EQ(block->Object().Position(), putDown) << "never moved to the world origin";
    EXPECT_TRUE(capture.Contains(
        "No grid point of \"plane\" within 1 of \"Block 1\"; it stays where it is"));
    EXPECT_EQ(block->GetClosestPosition(block->ActualPosition), Vector3(0.0f));
}

TEST_F(SnapFixture, SnapCutShortByDeactivationPutsTheHierarchyBack) {
    PlaceOverBoard(engine::math::Euler(0.0f, 30.0f, 0.0f));
    engine::SceneObject& modeObject = *block->Object().Parent();
    block->SnapObject();
    a->StepFrames(25, 0.01);  // into the first turn: the block hangs under its pivot
    ASSERT_EQ(block->Object().Parent(), block->Pivot().Get());
    ObjectsRoom::ToggleObjectsMode(*a);
    EXPECT_FALSE(block->IsSnapping());
    EXPECT_EQ(block->Object().Parent(), &modeObject);
    EXPECT_EQ(block->Pivot()->Parent(), &block->Object());

    ObjectsRoom::ToggleObjectsMode(*a);
    a->StepFrames(5, 0.01);
    EXPECT_EQ(block->Object().Parent(), &modeObject) << "nothing left running pulls it about";
}

}  // namespace
}  // namespace vellumbra
