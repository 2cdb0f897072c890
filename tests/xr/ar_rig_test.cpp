/*
 * Drives a rig of session, origin and camera frame by frame and checks the components put on it:
 * keyboard control, the choice of main camera, the point cloud, the hiding of planes and points,
 * the camera feed and the background. Each test builds its own Rig, adds what it needs and
 * switches the component under test off at some point to see what stops or is given back. The
 * planes are set in the constructor but appear only once the session tracks, so tests that need
 * them call RunUntilPlanes first.
 */
#include <gtest/gtest.h>

#include <vector>

#include "support/test_device.hpp"
#include "vellumbra/engine/input/input.hpp"
#include "vellumbra/engine/physics/collider.hpp"
#include "vellumbra/engine/render/camera.hpp"
#include "vellumbra/engine/render/renderer.hpp"
#include "vellumbra/engine/scene_object.hpp"
#include "vellumbra/engine/world.hpp"
#include "vellumbra/xr/ar_camera_background.hpp"
#include "vellumbra/xr/ar_camera_feed.hpp"
#include "vellumbra/xr/ar_input_reader.hpp"
#include "vellumbra/xr/ar_plane_tracker.hpp"
#include "vellumbra/xr/ar_point_cloud_tracker.hpp"
#include "vellumbra/xr/ar_session.hpp"
#include "vellumbra/xr/ar_session_origin.hpp"
#include "vellumbra/xr/ar_trackable_visuals_hider.hpp"

namespace vellumbra::xr {
namespace {

using engine::Vector3;

// Frames of 1/64 s keep the clock's times exact in binary.
constexpr double RIG_FRAME = 1.0 / 64.0;
constexpr float RIG_EPSILON = 1e-4f;

// A capable phone with a running session and a rig: the origin with its
// trackers and the camera as its first child.
struct Rig {
    Rig() {
        device->Service<ArDevice>().Configure(ArDeviceConfig::CapablePhone());
        // EXPECT is used because ASSERT returns on failure and cannot stand in a constructor. Both
        // planes are due at tracking time 0: the large one 1.4 m below the origin, the small one
        // 0.65 m below.
        EXPECT_TRUE(device->Service<ArTracking>().ConfigurePlanes(
            {HorizontalRectangle(0.0, {0.0f, -1.4f, 1.0f}, 6.0f, 6.0f),
             HorizontalRectangle(0.0, {0.0f, -0.65f, 1.5f}, 1.2f, 0.8f)}));
        engine::World& world = device->GetWorld();
        session = world.CreateObject("AR Session")->AddComponent<ArSession>();
        origin = world.CreateObject("AR Session Origin");
        camera = world.CreateObject("AR Camera", origin.Get())->AddComponent<engine::Camera>();
    }
    // Takes at most 400 frames of 1/64 s, 6.25 s in all, so a session that never tracks gives
    // false instead of an endless loop.
    bool RunUntilTracking() {
        for (int i = 0; i < 400; ++i) {
            if (device->Service<ArDevice>().State() == ArSessionState::SessionTracking) {
                return true;
            }
            device->StepFrame(RIG_FRAME);
        }
        return false;
    }
    bool RunUntilPlanes(std::size_t count) {
        for (int i = 0; i < 400 && device->Service<ArTracking>().Planes().size() < count; ++i) {
            device->StepFrame(RIG_FRAME);
        }
        // The extra frame gives the trackers time to take in planes found in the last one; the
        // exact comparison then also fails on a plane too many.
        device->StepFrame(RIG_FRAME);
        return device->Service<ArTracking>().Planes().size() == count;
    }

    testing::TestDevice device{"rig"};
    engine::Handle<ArSession> session;
    engine::Handle<engine::SceneObject> origin;
    engine::Handle<engine::Camera> camera;
};

TEST(ArInputReader, KeysMoveTheTrackedCameraOnlyWhileEnabled) {
    Rig rig;
    auto reader = rig.session->Object().AddComponent<ArInputReader>();
    engine::Input& input = rig.device->Service<engine::Input>();
    ArTracking& tracking = rig.device->Service<ArTracking>();

    input.PressKey(engine::Key::W);
    rig.device->StepFrames(64, RIG_FRAME);  // held from the first frame on
    EXPECT_TRUE(engine::math::ApproximatelyEqual(tracking.CameraPosition(), {0.0f, 0.0f, 1.0f},
                                                 RIG_EPSILON))
        << "one metre ahead after a second";
    input.ReleaseKey(engine::Key::W);
    input.PressKey(engine::Key::RightArrow);
    // Half a second of turning gives 30 degrees, a rate of 60 degrees a second.
    rig.device->StepFrames(32, RIG_FRAME);
    EXPECT_NEAR(engine::math::EulerAngles(tracking.CameraRotation()).y, 30.0f, 1e-2f);
    input.ReleaseKey(engine::Key::RightArrow);
    rig.device->StepFrame(RIG_FRAME);

    reader->SetEnabled(false);
    const Vector3 before = tracking.CameraPosition();
    input.PressKey(engine::Key::W);
    // At 1 m/s these frames would add about 0.47 m if the reader still acted; as nothing may touch
    // the pose, the positions are compared exactly.
    rig.device->StepFrames(30, RIG_FRAME);
    EXPECT_EQ(tracking.CameraPosition(), before);
}

TEST(ArSessionOrigin, MakesItsFirstChildsCameraTheMainOneWhenEnabled) {
    Rig rig;
    auto other =
        rig.device->GetWorld().CreateObject("Other Camera")->AddComponent<engine::Camera>();
    // Made main by an explicit call, so the rig's camera has to win that place back through the
    // origin component.
    other->MakeMain();
    auto origin = rig.origin->AddComponent<ArSessionOrigin>();
    EXPECT_TRUE(origin->Camera().Is(rig.camera.Get()));
    EXPECT_TRUE(rig.camera->IsMain());

    other->MakeMain();
    // The main camera is set each time the component is enabled, not just when it is added.
    origin->SetEnabled(false);
    origin->SetEnabled(true);
    EXPECT_TRUE(rig.camera->IsMain());
    rig.origin->SetPosition({1.0f, 0.0f, 0.0f});
    EXPECT_TRUE(engine::math::ApproximatelyEqual(origin->SessionToWorld(Vector3(0.0f, 0.0f, 2.0f)),
                                                 {1.0f, 0.0f, 2.0f}));
}

TEST(ArPointCloudTracker, ShowsThePlanesPointsWhileEnabled) {
    Rig rig;
    auto cloud = rig.origin->AddComponent<ArPointCloudTracker>();
    EXPECT_TRUE(cloud->Points().empty());
    ASSERT_TRUE(rig.RunUntilPlanes(2));
    ASSERT_EQ(cloud->Points().size(), 10u) << "each plane's centre and four corners";
    EXPECT_TRUE(engine::math::ApproximatelyEqual(cloud->Points()[0], {0.0f, -1.4f, 1.0f}));
    ASSERT_TRUE(cloud->CloudObject());
    EXPECT_EQ(cloud->CloudObject()->ChildCount(), 10u);

    // Off, the tracker empties its points but keeps the cloud object and makes it inactive; on
    // again, it makes the object active without waiting for a frame.
    cloud->SetEnabled(false);
    EXPECT_TRUE(cloud->Points().empty());
    EXPECT_FALSE(cloud->CloudObject()->ActiveSelf());
    cloud->SetEnabled(true);
    EXPECT_TRUE(cloud->CloudObject()->ActiveSelf());

    // Taken before the removal, since the tracker cannot be asked afterwards; the handle tests
    // false once its object is gone.
    engine::Handle<engine::SceneObject> shown = cloud->CloudObject();
    cloud->Remove();
    rig.device->StepFrame(RIG_FRAME);
    EXPECT_FALSE(shown) << "gone with the tracker";
}

TEST(ArTrackableVisualsHider, HidesPlaneOutlinesAndPointsButNotTheirColliders) {
    Rig rig;
    auto planes = rig.origin->AddComponent<ArPlaneTracker>();
    auto cloud = rig.origin->AddComponent<ArPointCloudTracker>();
    auto hider = rig.origin->AddComponent<ArTrackableVisualsHider>();
    ASSERT_TRUE(rig.RunUntilPlanes(2));

    // Lists the outlines first, then the point markers: 2 planes and 2 times 5 points make the 12
    // entries expected below. Inactive markers are included, so the count does not depend on
    // whether the cloud is shown.
    auto visible = [&] {
        std::vector<bool> shown;
        for (const ArPlane& plane : planes->Planes()) {
            shown.push_back(
                planes->PlaneObject(plane.Id)->GetComponent<engine::LineRenderer>()->IsEnabled());
        }
        for (auto& marker : cloud->CloudObject()->GetComponentsInChildren<engine::Renderer>(
                 engine::Inactive::Include)) {
            shown.push_back(marker->IsEnabled());
        }
        return shown;
    };
    EXPECT_EQ(visible(), std::vector<bool>(12, false)) << "hidden in the frame they appear";
    // Only renderers are switched off; the collider stays on, so physics can still hit a plane
    // that is not drawn.
    EXPECT_TRUE(planes->PlaneObject(1)->GetComponent<engine::Collider>()->IsEnabled());

    // Switched off after the trackers, as the AR group goes: they show again
    // when the trackers come back.
    planes->SetEnabled(false);
    cloud->SetEnabled(false);
    hider->SetEnabled(false);
    // No frame is stepped from here to the check, so enabling the trackers must itself bring the
    // renderers back.
    planes->SetEnabled(true);
    cloud->SetEnabled(true);
    EXPECT_EQ(visible(), std::vector<bool>(12, true));
}

TEST(ArCameraFeed, TakesAFrameEachFrameOnlyWhileTrackingAndEnabled) {
    Rig rig;
    auto feed = rig.camera->Object().AddComponent<ArCameraFeed>();
    int received = 0;
    feed->FrameReceived.Subscribe([&] { ++received; });
    rig.device->StepFrame(RIG_FRAME);
    EXPECT_EQ(feed->FrameCount(), 0u) << "not tracking yet";
    ASSERT_TRUE(rig.RunUntilTracking());
    rig.device->StepFrames(3, RIG_FRAME);
    // At least 3, as the frame that reached tracking may already have been counted.
    EXPECT_GE(feed->FrameCount(), 3u);
    EXPECT_TRUE(feed->HasCurrentFrame());
    EXPECT_EQ(received, static_cast<int>(feed->FrameCount()));

    // Switching off drops the current frame but keeps the count, which then stands still.
    feed->SetEnabled(false);
    const auto frames = feed->FrameCount();
    rig.device->StepFrames(3, RIG_FRAME);
    EXPECT_EQ(feed->FrameCount(), frames);
    EXPECT_FALSE(feed->HasCurrentFrame());
}

TEST(ArCameraBackground, ShowsTheFeedWhileEnabledAndGivesTheOldBackgroundBack) {
    Rig rig;
    // Differs from the solid colour set while the feed shows, so the last check can tell that the
    // old value came back.
    rig.camera->Clear = engine::CameraClear::SkyBox;
    auto background = rig.camera->Object().AddComponent<ArCameraBackground>();
    EXPECT_TRUE(background->IsShowingFeed());
    EXPECT_EQ(rig.camera->Clear, engine::CameraClear::SolidColor);
    EXPECT_EQ(rig.camera->BackgroundColor, ArCameraBackground::FEED_COLOR);
    background->SetEnabled(false);
    EXPECT_FALSE(background->IsShowingFeed());
    EXPECT_EQ(rig.camera->Clear, engine::CameraClear::SkyBox);
}

}  // namespace
}  // namespace vellumbra::xr
