/*
 * Drives the gesture interactor with simulated touches and pointer input on a test device, and
 * checks what the interactables make of it. The recognition tests replay scripted steps against
 * probes that write into one shared record, so a case checks the order of tap and drag calls
 * across objects as well as their number. The later tests put the placement, selection, rotation
 * and translation interactables into the same small scene and compare hits, events or transforms.
 * Input changes are followed by a frame step before the next one, and many screen positions come
 * from projecting world points through the scene's camera, which ties pixels to places.
 */
#include "vellumbra/xr/gesture_interactor.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_device.hpp"
#include "vellumbra/engine/input/input.hpp"
#include "vellumbra/engine/physics/collider.hpp"
#include "vellumbra/engine/render/camera.hpp"
#include "vellumbra/engine/templates.hpp"
#include "vellumbra/engine/world.hpp"
#include "vellumbra/xr/ar_session.hpp"
#include "vellumbra/xr/ar_tracking.hpp"
#include "vellumbra/xr/gesture_interactable.hpp"

namespace vellumbra::xr {
namespace {

using engine::Vector2;
using engine::Vector3;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr double GESTURE_FRAME = 0.05;

// Writes every call the interactor makes into a shared record.
class ProbeInteractable : public GestureInteractable {
public:
    GestureKind Kind = GestureKind::Tap;
    bool Accepts = true;
    bool SwitchesInteractorOffAtEnd = false;
    // Must be set before the first gesture reaches the probe, because Write dereferences it
    // without a check.
    std::vector<std::string>* Record = nullptr;

    GestureKind HandledKind() const override { return Kind; }
    // Recorded even when the answer is no, so a refused gesture leaves exactly this one line for
    // its kind. The position is the gesture's start rounded to whole pixels, which lets a case
    // check that a drag recognised later still reports the point where the finger went down.
    bool CanStartManipulation(const Gesture& gesture) override {
        Write(fmt::format("can-start from {:.0f},{:.0f}", gesture.StartPosition.x,
                          gesture.StartPosition.y));
        return Accepts;
    }
    void OnStartManipulation(const Gesture&) override { Write("start"); }
    void OnContinueManipulation(const Gesture& gesture) override {
        // Only the horizontal part is written, with its sign, so +30 and -30 stay distinct.
        Write(fmt::format("move {:+.0f}", gesture.Delta.x));
    }
    void OnEndManipulation(const Gesture& gesture) override {
        Write(gesture.IsCancelled ? "end cancelled" : "end");
        // Disables the interactor from inside its own end call. This re-entrant path must not
        // produce a second end, which the case that sets the flag checks through the record.
        if (SwitchesInteractorOffAtEnd) {
            GetWorld().FindComponent<GestureInteractor>()->SetEnabled(false);
        }
    }

private:
    // The prefix comes from Kind at the time of the call, so lines from a tap probe and a drag
    // probe can share one record and still be told apart.
    void Write(const std::string& line) {
        Record->push_back(fmt::format("{} {}", Kind == GestureKind::Tap ? "tap:" : "drag:", line));
    }
};

// A camera 5 m above the origin looking straight down (screen right is +X,
// screen up is +Z), a unit cube at the origin, and the interactor.
class GestureScene {
public:
    GestureScene() {
        auto camera = World().CreateObject("Camera");
        _camera = camera->AddComponent<engine::Camera>();
        // The up direction is given as +Z because the view runs along the Y axis, where a +Y up
        // vector would be parallel to it and leave the roll undefined.
        camera->SetPositionAndRotation({0.0f, 5.0f, 0.0f},
                                       engine::math::LookRotation({0, -1, 0}, {0, 0, 1}));
        Cube = World().CreateObject("Cube");
        Cube->AddComponent<engine::BoxCollider>();
        Interactor = World().CreateObject("Session Origin")->AddComponent<GestureInteractor>();
    }

    engine::World& World() { return Device->GetWorld(); }
    engine::Input& Input() { return Device->Service<engine::Input>(); }
    // Projects with the camera's current pose and drops the depth, so a pixel has to be computed
    // again after SetCamera moves the view.
    Vector2 PixelOf(Vector3 world) const {
        const Vector3 screen = _camera->WorldToScreenPoint(world);
        return {screen.x, screen.y};
    }
    void Frame() { Device->StepFrame(GESTURE_FRAME); }
    void SetCamera(Vector3 position, engine::Quaternion rotation) {
        _camera->Object().SetPositionAndRotation(position, rotation);
    }

    // The frame between press and release lets the interactor see the finger down before it lifts;
    // without it both changes would fall into the same frame.
    void Tap(Vector2 at) {
        Input().BeginTouch(0, at);
        Frame();
        Input().EndTouch(0);
        Frame();
    }
    // Moves in two equal halves, one per frame, so a drag has a continuing phase and not just a
    // single jump. A drag from 640 to 740 passes through 690 and gives two movements of 50 pixels.
    void Drag(Vector2 from, Vector2 to) {
        Input().BeginTouch(0, from);
        Frame();
        Input().MoveTouch(0, (from + to) * 0.5f);
        Frame();
        Input().MoveTouch(0, to);
        Frame();
        Input().EndTouch(0);
        Frame();
    }

    // Declared ahead of the handles, so it is constructed before them and destroyed after them;
    // the constructor body reaches the world through it.
    testing::TestDevice Device{"gestures"};
    engine::Handle<engine::SceneObject> Cube;
    engine::Handle<GestureInteractor> Interactor;

private:
    engine::Handle<engine::Camera> _camera;
};

enum class Op { Down, MoveBy, Up, Cancel, Wait, SwitchOff, SwitchOn };

// One scripted action followed by a frame, except Wait, which steps time itself. Moves are
// absolute offsets from the start and don't add up: 15 followed by -12 jumps 27 pixels between
// frames but is never more than 15 from the start, and still counts as a tap. Offsets of 30 and
// then 60 are two movements of 30.
struct Step {
    Op Do;
    float Value = 0.0f;  // MoveBy: pixels right of the start; Wait: seconds
};

// The rows below fill this by position, so the five flags must keep their order: false, false,
// true, true, false means touch input, starting on the cube, both probes accepting, and no
// switching off at the end of the tap.
struct GestureCase {
    const char* Name;
    bool ByPointer;
    bool StartsOffTheCube;
    bool TapAccepts;
    bool DragAccepts;
    bool TapEndSwitchesOff;
    std::vector<Step> Steps;
    std::vector<std::string> Expected;
};

class GestureRecognitionTest : public ::testing::TestWithParam<GestureCase> {};

TEST_P(GestureRecognitionTest, DrivesTheInteractables) {
    const GestureCase& c = GetParam();
    GestureScene scene;
    std::vector<std::string> record;
    // The tap probe sits on an object without a collider and the drag probe on the cube. That lets
    // a case starting off the cube show that taps reach their probe from anywhere on screen, while
    // a drag only concerns the object it starts on.
    auto tap = scene.World().CreateObject("Placer")->AddComponent<ProbeInteractable>();
    tap->Record = &record;
    tap->Accepts = c.TapAccepts;
    tap->SwitchesInteractorOffAtEnd = c.TapEndSwitchesOff;
    auto drag = scene.Cube->AddComponent<ProbeInteractable>();
    drag->Record = &record;
    drag->Kind = GestureKind::Drag;
    drag->Accepts = c.DragAccepts;

    // The second point is the screen centre, straight over the cube; the first misses the cube.
    const Vector2 start = c.StartsOffTheCube ? Vector2(100.0f, 100.0f) : Vector2(640.0f, 360.0f);
    engine::Input& input = scene.Input();
    for (const Step& step : c.Steps) {
        const Vector2 at = start + Vector2(step.Value, 0.0f);
        switch (step.Do) {
            case Op::Down:
                if (c.ByPointer) {
                    // The pointer is placed before it is pressed, so the press happens at the
                    // start point and not wherever the pointer was.
                    input.MovePointer(start);
                    input.PressPointer();
                } else {
                    // The same finger id has to be used by the move, end and cancel steps below,
                    // or they would address a different touch.
                    input.BeginTouch(3, start);
                }
                break;
            case Op::MoveBy:
                c.ByPointer ? input.MovePointer(at) : input.MoveTouch(3, at);
                break;
            case Op::Up:
                c.ByPointer ? input.ReleasePointer() : input.EndTouch(3);
                break;
            case Op::Cancel:
                // Acts on the touch even when ByPointer is set, so Cancel belongs only in touch
                // cases.
                input.CancelTouch(3);
                break;
            case Op::Wait:
                scene.Device->StepSeconds(step.Value, GESTURE_FRAME);
                // Skips the extra frame after the switch, since StepSeconds has already advanced
                // the device and one more frame would lengthen the wait.
                continue;
            case Op::SwitchOff:
            case Op::SwitchOn:
                scene.Interactor->SetEnabled(step.Do == Op::SwitchOn);
                break;
        }
        scene.Frame();
    }
    // Runs on for another second after the script, so a late or repeated call would still land in
    // the record before it is compared.
    scene.Device->StepSeconds(1.0, GESTURE_FRAME);
    EXPECT_THAT(record, ElementsAreArray(c.Expected));
    EXPECT_EQ(scene.Interactor->CurrentGesture(), nullptr);
    EXPECT_FALSE(tap->IsManipulating());
    EXPECT_FALSE(drag->IsManipulating());
}

const std::vector<std::string> COMPLETED_TAP = {"tap: can-start from 640,360", "tap: start",
                                                "tap: end"};
// The first move of 30 pixels does everything in one frame: it cancels the tap, offers the drag,
// starts it and reports the whole 30, so no movement is lost to recognition. The next move, to 60,
// reports another 30 because the delta counts from the previous frame, not from the start. Touch
// and pointer share this expectation.
const std::vector<std::string> DRAG_OF_60 = {"tap: can-start from 640,360",
                                             "tap: start",
                                             "tap: end cancelled",
                                             "drag: can-start from 640,360",
                                             "drag: start",
                                             "drag: move +30",
                                             "drag: move +30",
                                             "drag: end"};

// A tap starts when the finger goes down, so holding for 0.6 s, cancelling the touch or switching
// the interactor off ends it as cancelled, and a hold without movement never turns into a drag.
// After being switched off and on again mid-drag, the interactor ignores the finger that is still
// down: the move to 60 and the lift add nothing to the record. The case names become part of the
// test names, so they must be unique and contain only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Inputs, GestureRecognitionTest,
    ::testing::Values(
        GestureCase{"TouchTap",
                    false,
                    false,
                    true,
                    true,
                    false,
                    {{Op::Down}, {Op::Wait, 0.2f}, {Op::Up}},
                    COMPLETED_TAP},
        GestureCase{"PointerTap",
                    true,
                    false,
                    true,
                    true,
                    false,
                    {{Op::Down}, {Op::Wait, 0.2f}, {Op::Up}},
                    COMPLETED_TAP},
        GestureCase{"SmallWobbleIsStillATap",
                    false,
                    false,
                    true,
                    true,
                    false,
                    {{Op::Down}, {Op::MoveBy, 15.0f}, {Op::MoveBy, -12.0f}, {Op::Up}},
                    COMPLETED_TAP},
        GestureCase{"TouchDragIsNotATap",
                    false,
                    false,
                    true,
                    true,
                    false,
                    {{Op::Down}, {Op::MoveBy, 30.0f}, {Op::MoveBy, 60.0f}, {Op::Up}},
                    DRAG_OF_60},
        GestureCase{"PointerDragIsNotATap",
                    true,
                    false,
                    true,
                    true,
                    false,
                    {{Op::Down}, {Op::MoveBy, 30.0f}, {Op::MoveBy, 60.0f}, {Op::Up}},
                    DRAG_OF_60},
        GestureCase{"HeldTooLong",
                    false,
                    false,
                    true,
                    true,
                    false,
                    {{Op::Down}, {Op::Wait, 0.6f}, {Op::Up}},
                    {"tap: can-start from 640,360", "tap: start", "tap: end cancelled"}},
        GestureCase{"TouchCancelled",
                    false,
                    false,
                    true,
                    true,
                    false,
                    {{Op::Down}, {Op::Cancel}},
                    {"tap: can-start from 640,360", "tap: start", "tap: end cancelled"}},
        GestureCase{"CanStartRefusesTheTap",
                    false,
                    false,
                    false,
                    true,
                    false,
                    {{Op::Down}, {Op::Up}},
                    {"tap: can-start from 640,360"}},
        GestureCase{"CanStartRefusesTheDrag",
                    false,
                    false,
                    true,
                    false,
                    false,
                    {{Op::Down}, {Op::MoveBy, 40.0f}, {Op::Up}},
                    {"tap: can-start from 640,360", "tap: start", "tap: end cancelled",
                     "drag: can-start from 640,360"}},
        GestureCase{"DragOffTheCubeConcernsOnlyTaps",
                    false,
                    true,
                    true,
                    true,
                    false,
                    {{Op::Down}, {Op::MoveBy, 40.0f}, {Op::Up}},
                    {"tap: can-start from 100,100", "tap: start", "tap: end cancelled"}},
        // Ended once when switched off, not again when the finger lifts.
        GestureCase{"InteractorSwitchedOffMidTap",
                    false,
                    false,
                    true,
                    true,
                    false,
                    {{Op::Down}, {Op::SwitchOff}, {Op::Up}, {Op::SwitchOn}},
                    {"tap: can-start from 640,360", "tap: start", "tap: end cancelled"}},
        GestureCase{"InteractorSwitchedOffMidDrag",
                    false,
                    false,
                    true,
                    true,
                    false,
                    {{Op::Down},
                     {Op::MoveBy, 30.0f},
                     {Op::SwitchOff},
                     {Op::SwitchOn},
                     {Op::MoveBy, 60.0f},
                     {Op::Up}},
                    {"tap: can-start from 640,360", "tap: start", "tap: end cancelled",
                     "drag: can-start from 640,360", "drag: start", "drag: move +30",
                     "drag: end cancelled"}},
        GestureCase{"EndStepSwitchingTheInteractorOffEndsOnce",
                    false,
                    false,
                    true,
                    true,
                    true,
                    {{Op::Down}, {Op::Up}},
                    COMPLETED_TAP}),
    [](const auto& info) { return std::string(info.param.Name); });

// A plain TEST, so it uses neither the fixture nor the parameters of the same name. The second tap
// reports 700,300, which shows that nothing of the first gesture's start position is carried over.
TEST(GestureRecognitionTest, ANewTapAfterOneEndsStartsAfresh) {
    GestureScene scene;
    std::vector<std::string> record;
    auto tap = scene.World().CreateObject("Placer")->AddComponent<ProbeInteractable>();
    tap->Record = &record;
    scene.Tap({640.0f, 360.0f});
    scene.Tap({700.0f, 300.0f});
    EXPECT_THAT(record, ElementsAre("tap: can-start from 640,360", "tap: start", "tap: end",
                                    "tap: can-start from 700,300", "tap: start", "tap: end"));
}

// Records what the placement base hands to its hook.
class HitProbe : public PlacementInteractable {
public:
    std::vector<std::string> Hits;

protected:
    void OnPlacementHit(const Gesture& gesture, const ArRaycastHit& hit) override {
        Hits.push_back(fmt::format("plane {} at {:.2f},{:.2f},{:.2f}", hit.PlaneId, hit.Position.x,
                                   hit.Position.y, hit.Position.z));
        // Hands the hit on to the base class, so the probe only listens in; the test also checks
        // the objects placed.
        PlacementInteractable::OnPlacementHit(gesture, hit);
    }
};

// A floor 4 m square (plane 1) and a table top 1 m square over it (plane 2).
void TrackFloorAndTable(engine::Device& device) {
    // The planes are configured before the session object exists, and the time stepped afterwards
    // lets the session come up and report them. The final size check keeps a test from running on
    // against a half-tracked room. The helper returns void because the ASSERT macros require it.
    ASSERT_TRUE(device.Service<ArTracking>().ConfigurePlanes(
        {HorizontalRectangle(0.0, {0.0f, 0.0f, 0.0f}, 4.0f, 4.0f),
         HorizontalRectangle(0.0, {0.0f, 0.75f, 0.0f}, 1.0f, 1.0f)}));
    device.Service<ArDevice>().Configure(ArDeviceConfig::CapablePhone());
    device.GetWorld().CreateObject("AR Session")->AddComponent<ArSession>();
    device.StepSeconds(1.5, 0.1);
    ASSERT_EQ(device.Service<ArTracking>().Planes().size(), 2u);
}

TEST(PlacementInteractableTest, PlacesOnTheNearestPlaneUnderACompletedTap) {
    GestureScene scene;
    TrackFloorAndTable(*scene.Device);
    scene.Device->Templates().Register("Marker", [](engine::World& world, engine::SceneObject*) {
        return world.CreateObject("Marker");
    });
    auto placer = scene.World().CreateObject("Placer")->AddComponent<HitProbe>();
    // Must match the name registered above, as the template is looked up by it.
    placer->PlacementTemplate = "Marker";
    std::vector<std::string> placed;
    placer->ObjectPlaced.Subscribe([&](PlacementInteractable& by, engine::SceneObject& object) {
        EXPECT_EQ(&by, placer.Get());
        placed.push_back(fmt::format("{} at {:.2f}", object.Name(), object.Position().y));
    });

    // The ray through the screen centre crosses both planes, the table at 0.75 m and the floor at
    // 0, and the nearer table has to win.
    scene.Tap({640.0f, 360.0f});                     // the table over the floor
    // This ray passes table height at 4.25/5 of its way, at x 1.275 and z -0.85. That is outside
    // the table's half width of 0.5, so the floor is the first plane it meets.
    scene.Tap(scene.PixelOf({1.5f, 0.0f, -1.0f}));   // the floor beside it
    // The floor reaches only 2 m from its centre, so x = 3 yields no hit and no entry in either
    // list.
    scene.Tap(scene.PixelOf({3.0f, 0.0f, 0.0f}));    // beyond the floor's outline
    scene.Drag({640.0f, 360.0f}, {760.0f, 360.0f});  // a drag places nothing
    EXPECT_THAT(placer->Hits,
                ElementsAre("plane 2 at 0.00,0.75,0.00", "plane 1 at 1.50,0.00,-1.00"));
    EXPECT_THAT(placed, ElementsAre("Marker at 0.75", "Marker at 0.00"));
}

// Records selection changes of the component's object.
class SelectionProbe : public SelectionInteractable {
public:
    std::vector<std::string>* Record = nullptr;

protected:
    void OnSelected() override { Record->push_back(Object().Name() + " selected"); }
    void OnDeselected() override { Record->push_back(Object().Name() + " deselected"); }
};

TEST(SelectionInteractableTest, FollowsCompletedTapsOnItsObject) {
    GestureScene scene;
    std::vector<std::string> record;
    scene.Cube->SetPosition({-1.0f, 0.0f, 0.0f});
    auto second = scene.World().CreateObject("Second");
    second->SetPosition({1.0f, 0.0f, 0.0f});
    second->AddComponent<engine::BoxCollider>();
    auto first = scene.Cube->AddComponent<SelectionProbe>();
    first->Record = &record;
    second->AddComponent<SelectionProbe>()->Record = &record;

    // Aims at the centre of the cube's top face, half a metre above its position, which is the
    // side the overhead camera sees.
    scene.Tap(scene.PixelOf({-1.0f, 0.5f, 0.0f}));
    scene.Tap(scene.PixelOf({-1.0f, 0.5f, 0.0f}));  // already selected: no change
    // Selecting another object deselects the previous one first, so the record has "Cube
    // deselected" ahead of "Second selected".
    scene.Tap(scene.PixelOf({1.0f, 0.5f, 0.0f}));
    // Starts on Cube, but a drag is not a completed tap, so it must not select Cube.
    scene.Drag(scene.PixelOf({-1.0f, 0.5f, 0.0f}), scene.PixelOf({1.0f, 0.5f, 0.0f}));
    scene.Tap(scene.PixelOf({0.0f, 0.0f, 2.0f}));  // on nothing
    scene.Tap(scene.PixelOf({-1.0f, 0.5f, 0.0f}));
    // Disabling a selected component has to report the deselection too, which accounts for the
    // last entry.
    first->SetEnabled(false);
    EXPECT_THAT(record, ElementsAre("Cube selected", "Cube deselected", "Second selected",
                                    "Second deselected", "Cube selected", "Cube deselected"));
}

TEST(RotationInteractableTest, TurnsByTheDragsHorizontalMovementWhenItStartsOnTheObject) {
    GestureScene scene;
    scene.Cube->AddComponent<RotationInteractable>();
    // The 100 pixels to the right turn the cube by -25 degrees, a quarter degree per pixel, which
    // Yaw gives as 335. The 20 vertical pixels contribute nothing.
    scene.Drag({640.0f, 360.0f}, {740.0f, 380.0f});
    EXPECT_NEAR(engine::math::Yaw(scene.Cube->Rotation()), 335.0f, 1e-3f);
    scene.Drag({100.0f, 100.0f}, {300.0f, 100.0f});  // off the cube
    // 40 pixels to the left turn it back by 10 degrees, from 335 to 345. The drag off the cube
    // just before must have left the 335 alone, or this sum would not come out.
    scene.Drag({640.0f, 360.0f}, {600.0f, 360.0f});
    EXPECT_NEAR(engine::math::Yaw(scene.Cube->Rotation()), 345.0f, 1e-3f);
}

// Seen from above: taken by the top, the cube slides along the floor it stood
// on, steps up onto the table in its way, goes on along the table's level
// past the planes' edges, and stays where its level lies beyond MaxDistance.
TEST(TranslationInteractableTest, MovesAlongItsLevelAndStepsOntoASurfaceInTheWay) {
    GestureScene scene;
    TrackFloorAndTable(*scene.Device);
    scene.Cube->SetPosition({-1.5f, 0.0f, 0.0f});
    auto translation = scene.Cube->AddComponent<TranslationInteractable>();
    // Grabs the cube by the centre of its top and moves the finger by the pixel distance between
    // the projections of the origin and the target. The finger itself therefore never points at
    // the target; the cube's origin should end up under the target's pixel.
    auto dragOrigin = [&](Vector3 to) {
        const Vector2 top = scene.PixelOf(scene.Cube->Position() + Vector3(0.0f, 0.5f, 0.0f));
        const Vector2 origin = scene.PixelOf(scene.Cube->Position());
        scene.Drag(top, top + scene.PixelOf(to) - origin);
    };
    struct Move {
        const char* Name;
        Vector3 To;     // where the drag takes the origin's screen point
        Vector3 Lands;  // where the cube ends
    };
    // The moves build on one another, each starting where the last one left the cube, so their
    // order matters. In the second, the line from the camera 5 m up to the floor point at 0.1
    // meets the table after 4.25 m of descent, at 0.1 * 4.25 / 5 = 0.085, which is where the cube
    // lands. The third starts on the table, so its target is given at 0.75 m, and x = 3 is past
    // both the table and the floor.
    const Move moves[] = {
        {"along the floor", {-1.0f, 0.0f, 0.5f}, {-1.0f, 0.0f, 0.5f}},
        {"onto the table in the way",
         {0.1f, 0.0f, 0.1f},
         {0.1f * 4.25f / 5.0f, 0.75f, 0.1f * 4.25f / 5.0f}},
        {"past every plane's edge", {3.0f, 0.75f, 0.0f}, {3.0f, 0.75f, 0.0f}},
    };
    for (const Move& move : moves) {
        SCOPED_TRACE(move.Name);
        dragOrigin(move.To);
        EXPECT_TRUE(engine::math::ApproximatelyEqual(scene.Cube->Position(), move.Lands, 1e-3f))
            << scene.Cube->Position().x << "," << scene.Cube->Position().y << ","
            << scene.Cube->Position().z;
    }
    translation->MaxDistance = 4.0f;  // the level lies 4.25 m below the camera
    // Even straight down, the level is more than 4 m away, so no finger position can reach it and
    // the cube must still be where the third move left it.
    dragOrigin({2.0f, 0.75f, 1.0f});
    EXPECT_TRUE(engine::math::ApproximatelyEqual(scene.Cube->Position(), moves[2].Lands, 1e-3f));
}

// Held upright at eye height, the phone sees a stand's top against a floor
// that ends behind it: the ray through the finger meets no plane there. Taken
// by its top, the stand used to stay put (or, where the floor went on, leap
// to it far away); its foot now keeps its place under the finger.
TEST(TranslationInteractableTest,
     AnObjectTakenByItsTopFollowsTheFingerWhereNoPlaneLiesBehindTheTop) {
    GestureScene scene;
    TrackFloorAndTable(*scene.Device);
    scene.SetCamera({0.0f, 1.4f, -1.0f}, engine::math::Euler(15.0f, 0.0f, 0.0f));
    auto stand = scene.World().CreateObject("Stand");
    stand->SetPosition({1.2f, 0.0f, 1.5f});
    // A thin slab one metre above the stand's position, so the finger takes hold far from the
    // foot. The ray through its centre drops 0.4 m over the first 2.5 m of depth and would reach
    // floor height only near z = 7.75, well past the floor's edge at 2.
    stand->AddComponent<engine::BoxCollider>(Vector3(0.4f, 0.1f, 0.4f), Vector3(0.0f, 1.0f, 0.0f));
    stand->AddComponent<TranslationInteractable>();
    const Vector2 top = scene.PixelOf({1.2f, 1.0f, 1.5f});
    const Vector2 foot = scene.PixelOf(stand->Position());
    const Vector2 by(60.0f, -30.0f);
    scene.Drag(top, top + by);
    // The height shows that the stand kept to the floor's level. The foot is compared in pixels
    // because the finger's movement is given in pixels: it must shift by the same 60 and -30, to
    // within half a pixel.
    EXPECT_NEAR(stand->Position().y, 0.0f, 1e-4f);
    const Vector2 footNow = scene.PixelOf(stand->Position());
    EXPECT_NEAR(footNow.x, foot.x + by.x, 0.5f);
    EXPECT_NEAR(footNow.y, foot.y + by.y, 0.5f);
}

}  // namespace
}  // namespace vellumbra::xr
