#include "vellumbra/xr/ar_tracking.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_device.hpp"
#include "vellumbra/engine/physics/physics_world.hpp"
#include "vellumbra/engine/render/renderer.hpp"
#include "vellumbra/engine/scene_object.hpp"
#include "vellumbra/engine/world.hpp"
#include "vellumbra/xr/ar_camera_pose_driver.hpp"
#include "vellumbra/xr/ar_plane_tracker.hpp"
#include "vellumbra/xr/ar_raycaster.hpp"
#include "vellumbra/xr/ar_session.hpp"

namespace vellumbra::xr {
namespace {

using engine::Vector2;
using engine::Vector3;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Fourteen of these frames bring a fresh session to TRACKING_BEGINS.
constexpr double TRACKING_FRAME = 0.1;
// A capable phone with a running session tracks from 1.4 s of real time.
constexpr double TRACKING_BEGINS = 1.4;

// Configures the device as capable; a caller that wants another configuration sets it again before
// the first frame. The session is returned so that a test can switch it off and on.
engine::Handle<ArSession> StartSession(engine::Device& device) {
    device.Service<ArDevice>().Configure(ArDeviceConfig::CapablePhone());
    return device.GetWorld().CreateObject("AR Session")->AddComponent<ArSession>();
}

ArScheduledPlane Triangle(double after, Vector3 center) {
    ArScheduledPlane plane;
    plane.AfterTrackingSeconds = after;
    plane.Center = center;
    // A right triangle with legs of 2 m along x and z. The outline is relative to Center, which is
    // therefore the right-angled corner and not the middle; the long edge runs where x + z = 2.
    plane.Outline = {{0.0f, 0.0f}, {2.0f, 0.0f}, {0.0f, 2.0f}};
    return plane;
}

ArScheduledPlane Wall(double after, float z) {
    // Centred 1 m up and 2 m high, so the wall spans y from 0 to 2 and x from -2 to 2 at the given
    // z.
    ArScheduledPlane plane = HorizontalRectangle(after, {0.0f, 1.0f, z}, 4.0f, 2.0f);
    // Normal towards -Z, the outline's z running up the wall.
    plane.Rotation = engine::math::AngleAxis(-90.0f, engine::math::RIGHT);
    plane.Alignment = ArPlaneAlignment::Vertical;
    return plane;
}

// The floor (id 1), a table top over it (id 2), a triangle (id 3) and a wall (id 4).
std::vector<ArScheduledPlane> Room() {
    // All are due at time 0, so the ids follow the order of the list. The floor ends at x = 5 and
    // the triangle starts at x = 20, so a ray down onto the triangle meets no other plane.
    return {HorizontalRectangle(0.0, {0.0f, 0.0f, 0.0f}, 10.0f, 10.0f),
            HorizontalRectangle(0.0, {0.0f, 0.75f, 0.0f}, 1.0f, 1.0f),
            Triangle(0.0, {20.0f, 0.0f, 0.0f}), Wall(0.0, 3.0f)};
}

// A device that tracks the given planes from its first tracking frame on.
void TrackPlanes(engine::Device& device, std::vector<ArScheduledPlane> planes) {
    ASSERT_TRUE(device.Service<ArTracking>().ConfigurePlanes(std::move(planes)));
    StartSession(device);
    // The half frame on top of 1.4 s keeps rounding in the sum of 0.1 s steps from ending the run
    // one frame short.
    device.StepSeconds(TRACKING_BEGINS + TRACKING_FRAME / 2, TRACKING_FRAME);
    ASSERT_EQ(device.Service<ArDevice>().State(), ArSessionState::SessionTracking);
}

// Writes "1:3pts 2:4pts " with a space after each plane, the last one too, which the expected
// strings repeat. The number of points tells a triangle from a rectangle and so shows which
// scheduled plane got which id.
std::string Describe(const std::vector<ArPlane>& planes) {
    std::string out;
    for (const ArPlane& plane : planes) {
        out += fmt::format("{}:{}pts ", plane.Id, plane.Outline.size());
    }
    return out;
}

struct AppearCase {
    const char* Name;
    bool Capable;
    double PauseFrom;                   // the session is off from here for 1 s; negative: never
    std::vector<std::string> Expected;  // "ids@real seconds" at each change
};

class ArPlanesAppearTest : public ::testing::TestWithParam<AppearCase> {};

TEST_P(ArPlanesAppearTest, AtTheirTrackingTimes) {
    const AppearCase& c = GetParam();
    testing::TestDevice device{"planes"};
    auto& tracking = device->Service<ArTracking>();
    // Out of order on purpose: they appear by time, and take ids as they do.
    ASSERT_TRUE(tracking.ConfigurePlanes(
        {Triangle(0.5, {}), Triangle(0.0, {}), HorizontalRectangle(0.3, {}, 1.0f, 2.0f)}));
    auto session = StartSession(*device);
    if (!c.Capable) {
        // Replaces the capable configuration before the first frame, so this session never gets to
        // track and no change is expected.
        device->Service<ArDevice>().Configure(ArDeviceConfig{});
    }
    std::vector<std::string> changes;
    std::size_t seen = 0;
    // 50 frames cover 5 s, past the last expected change at 4.1 s.
    for (int frame = 0; frame < 50; ++frame) {
        // The time is read before the step, so it decides whether the session is on during the
        // frame about to run.
        const double now = device->GetClock().RealTimeSinceStartup();
        if (c.PauseFrom >= 0.0) {
            // With PauseFrom 1.6 the session is off in the frames that start at 1.6 s up to 2.5 s
            // and on again in the one that starts at 2.6 s. The 1e-6 makes a summed time that
            // rounding left just beside 1.6 or 2.6 count as that time.
            session->SetEnabled(now < c.PauseFrom - 1e-6 || now > c.PauseFrom + 1.0 - 1e-6);
        }
        device->StepFrame(TRACKING_FRAME);
        // Only a changed number of planes is recorded, with the time after the step. The pause
        // adds no entry because planes already found stay in the list.
        if (tracking.Planes().size() != seen) {
            seen = tracking.Planes().size();
            changes.push_back(fmt::format("{}@{:.1f}", Describe(tracking.Planes()),
                                          device->GetClock().RealTimeSinceStartup()));
        }
    }
    EXPECT_THAT(changes, ElementsAreArray(c.Expected));
}

// Sorted by time, the schedule is a triangle at 0.0, the rectangle at 0.3 and a triangle at 0.5.
// Tracking from 1.4 s, they become ids 1, 2 and 3 at 1.4, 1.7 and 1.9 s. In the paused case 0.2 s
// are already counted, so from 3.8 s the rectangle needs 0.1 s more and the last triangle 0.3 s:
// 3.9 and 4.1 s.
INSTANTIATE_TEST_SUITE_P(
    Schedules, ArPlanesAppearTest,
    ::testing::Values(
        AppearCase{"TrackingPhone",
                   true,
                   -1.0,
                   {"1:3pts @1.4", "1:3pts 2:4pts @1.7", "1:3pts 2:4pts 3:3pts @1.9"}},
        AppearCase{"DesktopNeverTracks", false, -1.0, {}},
        // 0.2 s of tracking before the session is off (1.6 s to 2.6 s); tracking
        // again from 3.8 s, after 0.2 + 1.0 s of start-up.
        AppearCase{"PausedSessionStopsTheCount",
                   true,
                   1.6,
                   {"1:3pts @1.4", "1:3pts 2:4pts @3.9", "1:3pts 2:4pts 3:3pts @4.1"}}),
    [](const auto& info) { return std::string(info.param.Name); });

struct RefusalCase {
    const char* Name;
    ArScheduledPlane Plane;
    std::string Message;
};

// Changes its own copy of a good plane and returns it, so each case shows just its one fault. The
// lambdas capture nothing, which is what lets them convert to a plain function pointer.
ArScheduledPlane With(ArScheduledPlane plane, void (*change)(ArScheduledPlane&)) {
    change(plane);
    return plane;
}

class ArPlanesRefusedTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ArPlanesRefusedTest, NamesThePlaneAndTheFaultAndKeepsTheOldList) {
    const RefusalCase& c = GetParam();
    testing::TestDevice device{"refused"};
    TrackPlanes(*device, {Triangle(0.0, {})});
    auto& tracking = device->Service<ArTracking>();
    // A good plane goes first, so the faulty one has index 1, the number named in the messages,
    // and the good one must be refused along with it.
    const engine::Status status = tracking.ConfigurePlanes({Triangle(0.0, {}), c.Plane});
    ASSERT_FALSE(status);
    EXPECT_EQ(status.ErrorMessage(), c.Message);
    // A frame is stepped so that a list wrongly taken over would show: its planes would get new
    // ids, while the kept triangle is still 1.
    device->StepFrame(TRACKING_FRAME);
    EXPECT_EQ(Describe(tracking.Planes()), "1:3pts ");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ArPlanesRefusedTest,
    ::testing::Values(
        RefusalCase{"TwoPoints", With(Triangle(0.0, {}), [](auto& p) { p.Outline.pop_back(); }),
                    "AR planes refused: plane 1: its outline has 2 points, at least 3 are needed"},
        RefusalCase{"NaNPoint", With(Triangle(0.0, {}), [](auto& p) { p.Outline[1].x = NAN; }),
                    "AR planes refused: plane 1: an outline point is not finite"},
        RefusalCase{"ZeroRotation",
                    With(Triangle(0.0, {}),
                         [](auto& p) {
                             // All four numbers are finite, but a quaternion of length zero stands
                             // for no rotation.
                             p.Rotation = {0, 0, 0, 0};
                         }),
                    "AR planes refused: plane 1: its rotation is zero or not finite"},
        RefusalCase{"InfiniteCentre",
                    With(Triangle(0.0, {}), [](auto& p) { p.Center.y = INFINITY; }),
                    "AR planes refused: plane 1: its centre is not finite"},
        RefusalCase{"NegativeTime",
                    With(Triangle(0.0, {}), [](auto& p) { p.AfterTrackingSeconds = -1.0; }),
                    "AR planes refused: plane 1: its time is negative or not finite"},
        RefusalCase{"HugeOutline",
                    With(Triangle(0.0, {}),
                         [](auto& p) {
                             // The triangle's outline grows from 3 to 1025 points, all of them
                             // finite, so the count is the one fault.
                             p.Outline.resize(ArTracking::MAX_OUTLINE_POINTS + 1, {1.0f, 1.0f});
                         }),
                    "AR planes refused: plane 1: its outline has 1025 points, at most 1024 are "
                    "kept"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ArPlanesRefusedTest, TooManyPlanes) {
    testing::TestDevice device{"too-many"};
    // Each of the 257 copies is valid on its own, so only their number can be refused. The check
    // happens in the call itself, so no session is needed.
    const engine::Status status = device->Service<ArTracking>().ConfigurePlanes(
        std::vector<ArScheduledPlane>(ArTracking::MAX_PLANES + 1, Triangle(0.0, {})));
    EXPECT_EQ(status.ErrorMessage(), "AR planes refused: 257 planes given, at most 256 are kept");
}

struct RayCase {
    const char* Name;
    Vector3 Origin;
    Vector3 Direction;
    std::vector<std::string> Expected;  // "plane@distance"
};

class ArRaycastTest : public ::testing::TestWithParam<RayCase> {};

TEST_P(ArRaycastTest, HitsInsideOutlinesNearestFirst) {
    const RayCase& c = GetParam();
    testing::TestDevice device{"ar-ray"};
    TrackPlanes(*device, Room());
    std::vector<std::string> hits;
    for (const ArRaycastHit& hit :
         device->Service<ArTracking>().Raycast(engine::Ray{c.Origin, c.Direction})) {
        hits.push_back(fmt::format("{}@{:.2f}", hit.PlaneId, hit.Distance));
        // The hit lies on the ray, and its up is its plane's normal.
        const ArPlane* plane = device->Service<ArTracking>().FindPlane(hit.PlaneId);
        // Stops here when the id is unknown, before the plane is read below.
        ASSERT_NE(plane, nullptr);
        // Distance is measured in metres along the normalised direction, not in multiples of the
        // given one: the case with direction (0, -2, 0) from 2 m up expects 2.00, not 1.00. A zero
        // direction yields no hits, so it is never normalised here.
        EXPECT_TRUE(engine::math::ApproximatelyEqual(
            hit.Position, c.Origin + glm::normalize(c.Direction) * hit.Distance, 1e-4f));
        EXPECT_TRUE(engine::math::ApproximatelyEqual(hit.Up(), plane->Normal(), 1e-5f));
    }
    EXPECT_THAT(hits, ElementsAreArray(c.Expected));
}

// From y = 2 straight down, the table at 0.75 is 1.25 m away and the floor 2.00 m. From y = -1
// upwards they are 1.75 m and 1.00 m away, so planes are hit from both sides and the order turns
// round. The table reaches 0.5 m from its centre, and its corner still counts. A ray lying in the
// floor's own plane hits nothing, and neither does one with a zero direction or a NaN origin.
INSTANTIATE_TEST_SUITE_P(
    Rays, ArRaycastTest,
    ::testing::Values(
        RayCase{"TableBeforeFloor", {0.2f, 2.0f, -0.3f}, {0, -1, 0}, {"2@1.25", "1@2.00"}},
        RayCase{"FloorBesideTable", {3.0f, 2.0f, 0.0f}, {0, -2, 0}, {"1@2.00"}},
        RayCase{"TableEdgeCounts", {0.5f, 2.0f, 0.5f}, {0, -1, 0}, {"2@1.25", "1@2.00"}},
        RayCase{"FromBelowTheFloor", {0.0f, -1.0f, 0.0f}, {0, 1, 0}, {"1@1.00", "2@1.75"}},
        RayCase{"OutsideEveryOutline", {6.0f, 2.0f, 0.0f}, {0, -1, 0}, {}},
        RayCase{"InsideTriangle", {20.5f, 1.0f, 0.5f}, {0, -1, 0}, {"3@1.00"}},
        // Inside the triangle's bounding square but past its long edge.
        RayCase{"OutsideTriangleInsideItsBox", {21.5f, 1.0f, 1.5f}, {0, -1, 0}, {}},
        RayCase{"WallAhead", {0.0f, 1.0f, 0.0f}, {0, 0, 1}, {"4@3.00"}},
        RayCase{"AboveTheWall", {0.0f, 2.5f, 0.0f}, {0, 0, 1}, {}},
        RayCase{"PlanesBehindTheRay", {0.0f, 2.0f, 0.0f}, {0, 1, 0}, {}},
        RayCase{"ParallelToTheFloor", {3.0f, 0.0f, 0.0f}, {1, 0, 0}, {}},
        RayCase{"ZeroDirection", {0.0f, 2.0f, 0.0f}, {0, 0, 0}, {}},
        RayCase{"NaNOrigin", {NAN, 2.0f, 0.0f}, {0, -1, 0}, {}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ArTrackingTest, TypicalRoomIsSeenFromTheDefaultCameraPose) {
    testing::TestDevice device{"typical"};
    TrackPlanes(*device, TypicalRoomPlanes());
    // Gives the planes of the typical room 1.5 s more tracking time to appear.
    device->StepSeconds(1.5, TRACKING_FRAME);
    auto& tracking = device->Service<ArTracking>();
    ASSERT_EQ(tracking.Planes().size(), 2u);
    const Vector3 eye = tracking.CameraPosition();
    // Aims from the eye through the given point. The ray does not end there, which is how the
    // first one reaches the floor behind the table top.
    const auto Down = [&](Vector3 towards) {
        std::vector<int> ids;
        for (const auto& hit : tracking.Raycast(engine::Ray{eye, towards - eye})) {
            ids.push_back(hit.PlaneId);
        }
        return ids;
    };
    EXPECT_THAT(Down({0.0f, -0.65f, 1.5f}), ElementsAre(2, 1));  // the table, then the floor
    EXPECT_THAT(Down({-1.0f, -1.4f, 0.5f}), ElementsAre(1));
    EXPECT_THAT(Down({0.0f, 0.0f, 5.0f}), IsEmpty());  // straight ahead
}

// Returns the names of the objects hit, sorted.
std::vector<std::string> PhysicsHits(engine::Device& device, Vector3 origin,
                                     engine::LayerMask mask) {
    std::vector<std::string> names;
    for (const auto& hit : device.Service<engine::PhysicsWorld>().RaycastAll(
             origin, {0, -1, 0}, std::numeric_limits<float>::infinity(), mask)) {
        names.push_back(fmt::format("{}@{:.2f}", hit.Object->Name(), hit.Point.y));
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ArPlaneTrackerTest, PlaneCollidersAreHitOnlyThroughThePlaneLayer) {
    testing::TestDevice device{"plane-colliders"};
    auto origin = device->GetWorld().CreateObject("Session Origin");
    // Added before any plane exists: the frames without planes must raise no event, and the four
    // planes that appear in one frame must raise a single one.
    auto tracker = origin->AddComponent<ArPlaneTracker>();
    int changes = 0;
    tracker->PlanesChanged.Subscribe([&] { ++changes; });
    TrackPlanes(*device, Room());
    EXPECT_EQ(device->Layers().LayerToName(11), "ARPlane");
    EXPECT_EQ(device->Layers().NameToLayer("ARPlane"), ArPlaneTracker::PLANE_LAYER);
    EXPECT_EQ(tracker->PlaneCount(), 4u);
    EXPECT_EQ(changes, 1);
    ASSERT_TRUE(tracker->PlaneObject(2));
    EXPECT_EQ(tracker->PlaneObject(2)->Layer(), 11);

    const engine::LayerMask planes = engine::LayerBit(ArPlaneTracker::PLANE_LAYER);
    const Vector3 overTable{0.2f, 2.0f, 0.1f};
    // The collider's top face is the plane itself.
    EXPECT_THAT(PhysicsHits(*device, overTable, planes),
                ElementsAre("ARPlane 1@0.00", "ARPlane 2@0.75"));
    EXPECT_THAT(PhysicsHits(*device, overTable, engine::LayerTable::DEFAULT_RAYCAST_MASK),
                ElementsAre("ARPlane 1@0.00", "ARPlane 2@0.75"));
    // Any layer but the planes' own gives nothing, so none of the plane colliders sits on another
    // layer.
    EXPECT_THAT(PhysicsHits(*device, overTable, ~planes), IsEmpty());
    EXPECT_THAT(PhysicsHits(*device, {6.0f, 2.0f, 0.0f}, planes), IsEmpty());

    // Switched off with its group, the tracker shows no planes and its
    // colliders take no part; back on, they return.
    tracker->SetEnabled(false);
    // The count is 0 at once; the colliders are checked after a frame has been stepped.
    EXPECT_EQ(tracker->PlaneCount(), 0u);
    device->StepFrame(TRACKING_FRAME);
    EXPECT_THAT(PhysicsHits(*device, overTable, planes), IsEmpty());
    tracker->SetEnabled(true);
    device->StepFrame(TRACKING_FRAME);
    EXPECT_EQ(tracker->PlaneCount(), 4u);
    EXPECT_THAT(PhysicsHits(*device, overTable, planes),
                ElementsAre("ARPlane 1@0.00", "ARPlane 2@0.75"));

    // Destroyed with its scene, it takes its plane objects along.
    engine::Handle<engine::SceneObject> table = tracker->PlaneObject(2);
    origin->Destroy();
    device->StepFrame(TRACKING_FRAME);
    EXPECT_FALSE(table);
    EXPECT_THAT(PhysicsHits(*device, overTable, planes), IsEmpty());
}

TEST(ArPlaneTrackerTest, ShowsTheOutlineAndFollowsANewConfiguration) {
    testing::TestDevice device{"plane-outline"};
    auto tracker = device->GetWorld().CreateObject("Origin")->AddComponent<ArPlaneTracker>();
    TrackPlanes(*device, {Triangle(0.0, {20.0f, 0.0f, 0.0f})});
    auto line = tracker->PlaneObject(1)->GetComponent<engine::LineRenderer>();
    ASSERT_TRUE(line);
    // Three corners and the first one again, to close the line. The positions are local to the
    // plane object: the outline's second coordinate becomes z, and the 20 m offset shows only in
    // the world position below, 20 + 2 = 22.
    EXPECT_THAT(line->Positions(), ElementsAre(Vector3(0, 0, 0), Vector3(2, 0, 0), Vector3(0, 0, 2),
                                               Vector3(0, 0, 0)));
    EXPECT_EQ(line->WorldPosition(1), Vector3(22, 0, 0));

    engine::Handle<engine::SceneObject> old = tracker->PlaneObject(1);
    // Tracking has already begun, so planes due at time 0 appear in the next frame. Ids go on
    // counting and are not used again: the rectangle becomes 2 and the triangle 3, while a lookup
    // of 1 gives an empty handle.
    ASSERT_TRUE(device->Service<ArTracking>().ConfigurePlanes(
        {HorizontalRectangle(0.0, {}, 1.0f, 1.0f), Triangle(0.0, {})}));
    device->StepFrame(TRACKING_FRAME);
    EXPECT_FALSE(old);
    EXPECT_EQ(tracker->PlaneCount(), 2u);
    EXPECT_FALSE(tracker->PlaneObject(1));
    ASSERT_TRUE(tracker->PlaneObject(3));
    EXPECT_EQ(tracker->PlaneObject(3)->Name(), "ARPlane 3");
    EXPECT_EQ(tracker->PlaneObject(2)->Position(), Vector3(0.0f));
}

TEST(ArRaycasterTest, CastsFromTheMainCameraAndNotWhileOff) {
    testing::TestDevice device{"raycaster"};
    TrackPlanes(*device, Room());
    auto camera = device->GetWorld().CreateObject("Camera");
    camera->AddComponent<engine::Camera>();
    // Looks straight down from 3 m up. World up would be parallel to the view and could not fix
    // the roll, so +Z is given as the up direction.
    camera->SetPositionAndRotation({0.0f, 3.0f, 0.0f},
                                   engine::math::LookRotation({0, -1, 0}, {0, 0, 1}));
    auto caster = device->GetWorld().CreateObject("Origin")->AddComponent<ArRaycaster>();
    const Vector2 centre{640.0f, 360.0f};
    std::vector<int> ids;
    for (const auto& hit : caster->Raycast(centre)) {
        ids.push_back(hit.PlaneId);
    }
    EXPECT_THAT(ids, ElementsAre(2, 1));
    // A ray given directly does not depend on the camera. At x = 3 it passes beside the table and
    // meets the floor alone.
    EXPECT_EQ(caster->Raycast(engine::Ray{{3, 1, 0}, {0, -1, 0}}).size(), 1u);
    caster->SetEnabled(false);
    EXPECT_THAT(caster->Raycast(centre), IsEmpty());
    EXPECT_THAT(caster->Raycast(engine::Ray{{3, 1, 0}, {0, -1, 0}}), IsEmpty());
}

TEST(ArCameraPoseDriverTest, CopiesThePoseEveryFrameWhileEnabled) {
    testing::TestDevice device{"camera-pose"};
    auto& tracking = device->Service<ArTracking>();
    const engine::Quaternion turned = engine::math::Euler(0.0f, 30.0f, 0.0f);
    // Set before the driver exists, so the first check shows that enabling copies a pose already
    // there.
    tracking.SetCameraPose({1.0f, 1.5f, 0.0f}, turned);

    auto rig = device->GetWorld().CreateObject("Rig");
    // Moves the parent 5 m along z, which separates the local pose the driver writes from the
    // world position: z is 0 in one and 5 in the other.
    rig->SetPosition({0.0f, 0.0f, 5.0f});
    auto camera = device->GetWorld().CreateObject("Camera", rig.Get());
    auto driver = camera->AddComponent<ArCameraPoseDriver>();
    // Copied at once when enabled, as the object's local pose.
    EXPECT_EQ(camera->LocalPosition(), Vector3(1.0f, 1.5f, 0.0f));
    EXPECT_EQ(camera->Position(), Vector3(1.0f, 1.5f, 5.0f));

    // A move shows at the next frame's Input step, before any component runs.
    tracking.SetCameraPose({2.0f, 1.5f, 0.0f}, turned);
    EXPECT_EQ(camera->LocalPosition(), Vector3(1.0f, 1.5f, 0.0f));
    device->StepFrame(TRACKING_FRAME);
    EXPECT_EQ(camera->LocalPosition(), Vector3(2.0f, 1.5f, 0.0f));
    EXPECT_TRUE(engine::math::SameRotation(camera->LocalRotation(), turned));

    // A bad pose is ignored with a warning.
    tracking.SetCameraPose({NAN, 0.0f, 0.0f}, turned);
    // The position is good here and the rotation is not; the pose is refused as a whole, so not
    // even the position is taken over.
    tracking.SetCameraPose({3.0f, 0.0f, 0.0f}, {0, 0, 0, 0});
    EXPECT_EQ(tracking.CameraPosition(), Vector3(2.0f, 1.5f, 0.0f));

    // Off, it leaves the object alone; on again, it copies at once.
    driver->SetEnabled(false);
    // A place unlike any tracked pose, so a copy made while the driver is off would show.
    camera->SetLocalPosition({9.0f, 9.0f, 9.0f});
    tracking.SetCameraPose({4.0f, 1.0f, 0.0f}, turned);
    device->StepFrame(TRACKING_FRAME);
    EXPECT_EQ(camera->LocalPosition(), Vector3(9.0f, 9.0f, 9.0f));
    driver->SetEnabled(true);
    EXPECT_EQ(camera->LocalPosition(), Vector3(4.0f, 1.0f, 0.0f));
}

}  // namespace
}  // namespace vellumbra::xr
