// Strokes drawn with the pointer on one device and seen on another: the
// press and hold reach, the offset off the surface, the step toward each
// received point, the line names, and what ends a stroke.

#include <gtest/gtest.h>

#include "ar/ar_environment_manager.hpp"
#include "drawing/drawing_room.hpp"
#include "support/view_mode.hpp"

namespace vellumbra {
namespace {

using engine::Vector3;
using testing::DrawingRoom;

// Ann draws and Bob watches. The room is declared first because both device references come from
// it.
class DrawingInputTest : public ::testing::Test {
protected:
    DrawingRoom room;
    engine::Device& ann = room.Add("ann");
    engine::Device& bob = room.Add("bob");
    std::int32_t annPeer = 0;

    void SetUp() override {
        ASSERT_TRUE(room.Join(ann, "Ann_000"));
        ASSERT_TRUE(room.Join(bob, "Bob_000"));
        // The peer number is read after joining; with it a test finds Ann's drawing handler on her
        // own device or Bob's copy of it.
        annPeer = DrawingRoom::PeerOf(ann);
    }
    // The world points of a line as drawn.
    static std::vector<Vector3> WorldPoints(const engine::LineRenderer& line) {
        std::vector<Vector3> points;
        for (int i = 0; i < line.PositionCount(); ++i) {
            points.push_back(line.WorldPosition(i));
        }
        return points;
    }
};

// Follows one stroke from press to release on both peers, then draws a second to see that the
// number in the line's name counts up from 0.
TEST_F(DrawingInputTest, AStrokeReachesEveryPeerOffTheSurfaceAndStepsTowardEachPoint) {
    auto bobsCopy = DrawingRoom::HandlerOf(bob, annPeer);
    engine::Input& input = DrawingRoom::InputOf(ann);
    // The pointer is placed before the press, since the spot under it at that moment decides
    // whether a stroke starts.
    input.MovePointer(DrawingRoom::PixelOf(ann, DrawingRoom::OnBoard(0.0f, 0.0f)));
    input.PressPointer();
    room.Net.Run(3);
    ASSERT_EQ(DrawingRoom::LineCount(bob), 1u);
    auto line = DrawingRoom::Lines(bob).front();
    EXPECT_EQ(line->Object().Name(), "Ann_000-0");
    EXPECT_TRUE(bobsCopy->isDrawing());
    // The press point lies on the face itself; held points 0.015 off it.
    EXPECT_NEAR(line->WorldPosition(0).z, 1.44f, 1e-3f);
    // The sender draws its calls at once: its own line shows each step.
    auto own = DrawingRoom::Lines(ann).front();
    // Counted just before the move, so the three points checked below are those added while the
    // pointer rests at its new place.
    const std::size_t beforeMove = static_cast<std::size_t>(own->PositionCount());
    input.MovePointer(DrawingRoom::PixelOf(ann, DrawingRoom::OnBoard(0.1f, 0.0f)));
    room.Net.Run(3);
    ASSERT_EQ(static_cast<std::size_t>(own->PositionCount()), beforeMove + 3)
        << "one point per held frame";
    std::vector<Vector3> points = WorldPoints(*own);
    // Each point 0.8 of the way from the last toward the received one, which
    // lies 0.015 off the face.
    const Vector3 target(0.1f, 0.95f, 1.44f - 0.015f);
    // From x = 0 toward 0.1 the steps give about 0.08, 0.096 and 0.0992. The loop reads the point
    // before the first new one, so the line must already have a point by then.
    for (std::size_t i = beforeMove; i < beforeMove + 3; ++i) {
        const Vector3 expected = points[i - 1] + (target - points[i - 1]) * 0.8f;
        EXPECT_NEAR(points[i].x, expected.x, 2e-3f) << i;
        EXPECT_NEAR(points[i].z, expected.z, 1e-3f) << i;
    }
    // Three steps leave at most 0.2 x 0.2 x 0.2 = 0.008 of the 0.015 offset still to cover, well
    // inside the tolerance.
    EXPECT_NEAR(points[beforeMove + 2].z, 1.44f - 0.015f, 1e-3f);

    input.ReleasePointer();
    room.Net.Run(3);
    EXPECT_FALSE(bobsCopy->isDrawing());
    // Ending a stroke files its line under the handler's previous drawings, on the sender as well
    // as on the receiver.
    ASSERT_EQ(bobsCopy->PreviousDrawings().size(), 1u);
    EXPECT_EQ(DrawingRoom::HandlerOf(ann, annPeer)->PreviousDrawings().size(), 1u);

    room.Stroke(ann, {DrawingRoom::OnBoard(-0.2f, 0.1f), DrawingRoom::OnBoard(-0.1f, 0.1f)});
    ASSERT_EQ(DrawingRoom::LineCount(bob), 2u);
    EXPECT_EQ(DrawingRoom::Lines(bob)[1]->Object().Name(), "Ann_000-1");
}

TEST_F(DrawingInputTest, APressThatMissesDrawsNothingUntilTheNextPress) {
    engine::Input& input = DrawingRoom::InputOf(ann);
    // Above the board: open air.
    input.MovePointer(DrawingRoom::PixelOf(ann, DrawingRoom::OnBoard(0.0f, 0.5f)));
    input.PressPointer();
    room.Net.Run(2);
    // The button is still down from the miss. Sliding onto the board does not count as a press, so
    // nothing may start here.
    input.MovePointer(DrawingRoom::PixelOf(ann, DrawingRoom::OnBoard(0.0f, 0.0f)));
    room.Net.Run(5);
    EXPECT_EQ(DrawingRoom::LineCount(bob), 0u);
    // Without this release the stroke below would not begin with a fresh press.
    input.ReleasePointer();
    room.Net.Run(2);
    room.Stroke(ann, {DrawingRoom::OnBoard(0.0f, 0.0f), DrawingRoom::OnBoard(0.05f, 0.0f)});
    EXPECT_EQ(DrawingRoom::LineCount(bob), 1u);
}

TEST_F(DrawingInputTest, LeavingTheSurfaceEndsTheStrokeOnceAndReleasingSendsNoSecondEnd) {
    // Capturing starts before the press, so an end logged at any point in the test is counted.
    engine::LogCapture log(bob.GetLog());
    engine::Input& input = DrawingRoom::InputOf(ann);
    input.MovePointer(DrawingRoom::PixelOf(ann, DrawingRoom::OnBoard(0.0f, 0.0f)));
    input.PressPointer();
    room.Net.Run(2);
    input.MovePointer(DrawingRoom::PixelOf(ann, DrawingRoom::OnBoard(0.0f, 0.6f)));
    room.Net.Run(3);
    EXPECT_FALSE(DrawingRoom::HandlerOf(bob, annPeer)->isDrawing());
    // Back on the board with the button still held: the stroke has ended and must not resume, and
    // the release that follows must not end it again.
    input.MovePointer(DrawingRoom::PixelOf(ann, DrawingRoom::OnBoard(0.0f, 0.0f)));
    room.Net.Run(3);
    input.ReleasePointer();
    room.Net.Run(3);
    int ends = 0;
    for (const std::string& text : log.Texts()) {
        // Bob logs this line when a stroke's end reaches him, so counting it shows a repeated end
        // that the handler's state alone would hide.
        ends += text.starts_with("New point count - ") ? 1 : 0;
    }
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(DrawingRoom::HandlerOf(bob, annPeer)->PreviousDrawings().size(), 1u);
    EXPECT_EQ(DrawingRoom::Lines(bob).front()->PositionCount(),
              DrawingRoom::Lines(ann).front()->PositionCount())
        << "returning to the surface after the end adds nothing";
}

TEST_F(DrawingInputTest, APressBeyondSixMetresOrOnAnUnmarkedDrawableObjectStartsNothing) {
    auto camera = engine::Camera::Main(ann);
    // The camera stands straight in front of the board's centre, with the face at z = 1.44, so the
    // distance to the pressed point is simply the difference in z.
    camera->Object().SetPosition({0.0f, 0.95f, 1.44f - 6.05f});
    room.Stroke(ann, {DrawingRoom::OnBoard(0.0f, 0.0f), DrawingRoom::OnBoard(0.02f, 0.0f)});
    EXPECT_EQ(DrawingRoom::LineCount(bob), 0u) << "6.05 m away";
    camera->Object().SetPosition({0.0f, 0.95f, 1.44f - 5.9f});
    room.Stroke(ann, {DrawingRoom::OnBoard(0.0f, 0.0f), DrawingRoom::OnBoard(0.02f, 0.0f)});
    EXPECT_EQ(DrawingRoom::LineCount(bob), 1u) << "5.9 m away";

    // A plain object on the drawable layer, in front of the board.
    camera->Object().SetPosition({0.0f, 0.95f, 0.3f});
    // It has the layer and a collider but no DrawableSurface. Its front face at z = 0.99 lies
    // between the camera at 0.3 and the board at 1.44, so the press meets it first.
    auto fake = ann.GetWorld().CreateObject("Fake Board");
    fake->SetPosition({0.0f, 0.95f, 1.0f});
    fake->SetLocalScale({2.0f, 2.0f, 0.02f});
    fake->AddComponent<engine::BoxCollider>();
    fake->SetLayer(engine::LayerTable::DRAWABLE);
    // Hands the pose and scale just set to the physics world before the press is tested against
    // them.
    ann.Service<engine::PhysicsWorld>().SyncPoses();
    room.Stroke(ann, {DrawingRoom::OnBoard(0.0f, 0.0f), DrawingRoom::OnBoard(0.02f, 0.0f)});
    // Still the one line from 5.9 m: the press neither draws on the object nor passes through it
    // to the board behind.
    EXPECT_EQ(DrawingRoom::LineCount(bob), 1u);
}

TEST_F(DrawingInputTest, AStrokeSlidingOntoAnotherSurfaceKeepsItsPlace) {
    // A narrower board beside the whiteboard, added on both peers.
    for (engine::Device* device : {&ann, &bob}) {
        // 0.5 wide around x = 0.85, it begins at x = 0.6, and its face is at 1.45 - 0.01 = 1.44,
        // level with the whiteboard's. The stroke therefore crosses over between 0.55 and 0.75.
        auto side = device->GetWorld().CreateObject("Side Board");
        side->SetPosition({0.85f, 0.95f, 1.45f});
        side->SetLocalScale({0.5f, 0.7f, 0.02f});
        side->AddComponent<engine::BoxCollider>();
        side->AddComponent<DrawableSurface>();
    }
    room.Net.Run(2);
    // Makes sure the new board is registered on the receiving peer before anything is drawn on it.
    ASSERT_EQ(DrawingRoom::Manager(bob)->DrawableSurfaces().size(), 3u);
    // The last point is repeated because a line covers 0.8 of the remaining way per step and needs
    // a few steps to close in on 0.8.
    room.Stroke(ann, {DrawingRoom::OnBoard(0.4f, 0.0f), DrawingRoom::OnBoard(0.55f, 0.0f),
                      DrawingRoom::OnBoard(0.75f, 0.0f), DrawingRoom::OnBoard(0.8f, 0.0f),
                      DrawingRoom::OnBoard(0.8f, 0.0f), DrawingRoom::OnBoard(0.8f, 0.0f)});
    ASSERT_EQ(DrawingRoom::LineCount(bob), 1u);
    auto line = DrawingRoom::HandlerOf(bob, annPeer)->PreviousDrawings().front();
    ASSERT_TRUE(line);
    float lastX = 0.0f;
    for (const Vector3& point : WorldPoints(*line)) {
        // The stroke starts at x = 0.4 and goes right from there. A point measured from one
        // board's centre but placed on the other would land far to the left: 0.8 - 0.85 = -0.05,
        // for example.
        EXPECT_GT(point.x, 0.35f) << "no jump back across the board";
        lastX = point.x;
    }
    EXPECT_NEAR(lastX, 0.8f, 0.03f);
}

}  // namespace
}  // namespace vellumbra

namespace vellumbra {
namespace {

// Runs the same stroke twice and changes nothing but the lock in between, so the lock alone
// accounts for the different result. The view mode is set for Ann, the one who draws.
TEST_F(DrawingInputTest, InARModeAPressOnASurfaceDrawsOnlyWhileTheRoomIsLocked) {
    testing::ViewMode mode(ann, ARModeManager::AR_MODE);
    auto environment =
        ann.GetWorld().CreateObject("AR Environment")->AddComponent<AREnvironmentManager>();
    // Gives the new component a frame to run before the test writes its lock flag.
    room.Net.Run(1);
    environment->_isRefObjectLocked = false;
    room.Stroke(ann, {DrawingRoom::OnBoard(0.0f, 0.0f), DrawingRoom::OnBoard(0.05f, 0.0f)});
    EXPECT_EQ(DrawingRoom::LineCount(bob), 0u) << "unlocked: touches move the room";
    environment->_isRefObjectLocked = true;
    room.Stroke(ann, {DrawingRoom::OnBoard(0.0f, 0.0f), DrawingRoom::OnBoard(0.05f, 0.0f)});
    EXPECT_EQ(DrawingRoom::LineCount(bob), 1u);
}

}  // namespace
}  // namespace vellumbra
