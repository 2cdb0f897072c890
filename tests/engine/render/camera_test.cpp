/*
 * Checks how a camera converts between world points, screen points and rays, how the main camera
 * is chosen, and how the screen size feeds into both the camera and the log. Cameras are built in
 * the world of a test device. One test compares pixels with values worked out by hand for the
 * default screen; others check the conversions against each other, so an error in a single
 * direction shows up as a mismatch.
 */
#include "vellumbra/engine/render/camera.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/test_device.hpp"
#include "vellumbra/engine/render/screen.hpp"

namespace vellumbra::engine {
namespace {

constexpr float PIXEL = 1e-2f;  // what "the same pixel" allows for float rounding

class CameraTest : public ::testing::Test {
protected:
    testing::TestDevice device{"camera"};
    World& world = device->GetWorld();

    // Returns the camera component, not its object; tests reach the object through Object(). The
    // angles are in degrees.
    Handle<Camera> MakeCamera(const std::string& name, const Vector3& position = Vector3(0.0f),
                              const Vector3& euler = Vector3(0.0f)) {
        auto object = world.CreateObject(name);
        object->SetPosition(position);
        object->SetEulerAngles(euler);
        return object->AddComponent<Camera>();
    }
};

// One tolerance covers all three components, so for screen points it applies to the depth as well
// as to the pixels.
void ExpectNear(const Vector3& actual, const Vector3& expected, float tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TEST_F(CameraTest, ARayFromTheScreenCentreGoesAlongTheCameraForward) {
    // Each row is a position followed by Euler angles. The last row pitches by 90 degrees, where
    // the view direction has no horizontal part.
    const Vector3 poses[][2] = {
        {{0, 0, 0}, {0, 0, 0}},       {{0, 1.5f, -2}, {0, 90, 0}}, {{3, 4, 5}, {30, 45, 0}},
        {{-1, 0, 2}, {-80, 200, 10}}, {{0, 0, 0}, {90, 0, 0}},
    };
    for (const auto& pose : poses) {
        auto camera = MakeCamera("Camera", pose[0], pose[1]);
        // Half of the default 1280 by 720 screen.
        const Ray ray = camera->ScreenPointToRay({640, 360});
        SCOPED_TRACE(::testing::Message() << "camera turned " << pose[1].x << ", " << pose[1].y);
        ExpectNear(ray.Origin, pose[0], 1e-5f);
        ExpectNear(ray.Direction, camera->Object().Forward(), 1e-5f);
        EXPECT_NEAR(glm::length(ray.Direction), 1.0f, 1e-6f);
        camera->Object().Destroy();
    }
}

TEST_F(CameraTest, WorldToScreenPointWithSixtyDegreesOnTheDefaultScreen) {
    auto camera = MakeCamera("Camera");
    // The pixel values below hold only for these defaults, so the test stops here if one of them
    // differs.
    ASSERT_EQ(camera->FieldOfView, 60.0f);
    ASSERT_EQ(camera->PixelWidth(), 1280);
    ASSERT_EQ(camera->PixelHeight(), 720);
    EXPECT_EQ(camera->Clear, CameraClear::SkyBox) << "the default background";
    // At depth 10 the view is 2 * 10 * tan(30 degrees) = 11.547 m high and
    // 16/9 of that wide, so (1, 0.5) lies 1 / 10.264 and 0.5 / 5.7735 of a
    // half screen off the centre.
    ExpectNear(camera->WorldToScreenPoint({1, 0.5f, 10}), {702.3538f, 391.1769f, 10}, PIXEL);
    // At depth 4 the half height is 4 * tan(30 degrees) = 2.3094 and the half width 4.1056. So x =
    // 640 - 640 * 2 / 4.1056 = 328.23 and y = 360 - 360 * 1 / 2.3094 = 204.12. Screen y grows
    // upwards, so a point below the axis gets the smaller value.
    ExpectNear(camera->WorldToScreenPoint({-2, -1, 4}), {328.2309f, 204.1154f, 4}, PIXEL);
    ExpectNear(camera->WorldToScreenPoint({0, 0, 3}), {640, 360, 3}, PIXEL);

    // Behind the camera: negative depth, mirrored through the centre.
    const Vector3 behind = camera->WorldToScreenPoint({1, 0.5f, -10});
    EXPECT_NEAR(behind.z, -10.0f, 1e-5f);
    // Dividing by a negative depth flips the offset of 62.3538 from the centre, giving 577.6462.
    EXPECT_NEAR(behind.x, 1280 - 702.3538f, PIXEL);
    // Level with the camera: finite, never NaN.
    const Vector3 level = camera->WorldToScreenPoint({1, 0, 0});
    EXPECT_TRUE(std::isfinite(level.x) && std::isfinite(level.y));
    EXPECT_EQ(level.z, 0.0f);
}

TEST_F(CameraTest, DepthIsAlongTheForwardOfAPlacedCamera) {
    // Turned a quarter right: forward is +X.
    auto camera = MakeCamera("Camera", {0, 1.5f, -2}, {0, 90, 0});
    // The point differs from the camera's position only by 10 along X, so it lies on the view axis
    // at depth 10.
    ExpectNear(camera->WorldToScreenPoint({10, 1.5f, -2}), {640, 360, 10}, PIXEL);
    // Right of the view is world -Z now.
    const Vector3 right = camera->WorldToScreenPoint({10, 1.5f, -3});
    EXPECT_GT(right.x, 640.0f);
    EXPECT_NEAR(right.z, 10.0f, 1e-4f);
}

TEST_F(CameraTest, ScreenToRayToPointAndBackGiveTheSamePixel) {
    // A portrait screen makes the aspect less than one, which would expose a mix-up of width and
    // height.
    device->Service<Screen>().SetSize(800, 1200);
    auto camera = MakeCamera("Camera", {2, 1, -3}, {20, -35, 5});
    camera->FieldOfView = 45.0f;
    // Two opposite corners, the centre and two uneven points near the edges.
    const Vector2 pixels[] = {{0, 0}, {800, 1200}, {400, 600}, {13, 1100}, {790, 7}};
    for (Vector2 pixel : pixels) {
        for (float distance : {0.5f, 3.0f, 250.0f}) {
            SCOPED_TRACE(::testing::Message() << pixel.x << ", " << pixel.y << " at " << distance);
            const Ray ray = camera->ScreenPointToRay(pixel);
            // The distance runs along the ray, whereas the depth in a screen point runs along the
            // camera's forward, so off the centre the two differ. The way back therefore takes the
            // whole screen point, not the pixel with this distance.
            const Vector3 point = ray.GetPoint(distance);
            const Vector3 screen = camera->WorldToScreenPoint(point);
            EXPECT_NEAR(screen.x, pixel.x, PIXEL);
            EXPECT_NEAR(screen.y, pixel.y, PIXEL);
            // Float error grows with the size of the coordinates, so the tolerance does too: 0.025
            // at a distance of 250.
            ExpectNear(camera->ScreenToWorldPoint(screen), point, 1e-4f * distance);
        }
    }
}

TEST_F(CameraTest, TheRenderMatricesProjectLikeWorldToScreenPoint) {
    auto camera = MakeCamera("Camera", {1, 2, 3}, {10, 60, 0});
    for (const Vector3& world : {Vector3(5, 2, 8), Vector3(1, 0, 10), Vector3(-3, 4, 9)}) {
        // The matrices apply from right to left: world to camera first, then camera to clip space.
        const Vector4 clip =
            camera->ProjectionMatrix() * camera->WorldToCameraMatrix() * Vector4(world, 1.0f);
        const Vector3 screen = camera->WorldToScreenPoint(world);
        // The perspective divisor must equal the depth along the forward direction.
        EXPECT_NEAR(clip.w, screen.z, 1e-4f);
        // After the division the visible range is -1 to 1; this maps it to 0 to 1280, with 0
        // landing on 640.
        EXPECT_NEAR((clip.x / clip.w + 1) * 0.5f * 1280, screen.x, PIXEL);
        EXPECT_NEAR((clip.y / clip.w + 1) * 0.5f * 720, screen.y, PIXEL);
    }
}

TEST_F(CameraTest, TheMainCameraIsTheChosenOneWhileItIsOnElseTheFirst) {
    EXPECT_FALSE(Camera::Main(*device)) << "no camera yet";
    auto first = MakeCamera("First");
    auto second = MakeCamera("Second");
    EXPECT_TRUE(Camera::Main(*device).Is(first.Get()));
    EXPECT_TRUE(first->IsMain());
    EXPECT_FALSE(second->IsMain());

    second->MakeMain();
    EXPECT_TRUE(Camera::Main(*device).Is(second.Get()));
    // Switching off does not cancel the choice, as the checks after switching it back on show.
    second->SetEnabled(false);
    EXPECT_TRUE(Camera::Main(*device).Is(first.Get())) << "a switched-off main camera yields";
    second->SetEnabled(true);
    EXPECT_TRUE(second->IsMain()) << "and is main again when back on";

    // No frame runs before the last check, so a destroyed camera must be passed over straight
    // away.
    second->Object().Destroy();
    first->Object().SetActive(false);
    EXPECT_FALSE(Camera::Main(*device));
}

TEST_F(CameraTest, ScreenSizeIsSettableAndBadSizesAreRefused) {
    Screen& screen = device->Service<Screen>();
    auto camera = MakeCamera("Camera");
    // The camera already exists, so it must follow the new size instead of keeping the one it
    // started with.
    screen.SetSize(1920, 1080);
    EXPECT_EQ(camera->PixelWidth(), 1920);
    EXPECT_FLOAT_EQ(camera->Aspect(), 16.0f / 9.0f);

    LogCapture log(device->GetLog());
    screen.SetSize(0, 1080);
    // The width alone would be valid, but a size is refused as a whole, so the width stays 1920.
    screen.SetSize(640, -1);
    EXPECT_EQ(screen.Width(), 1920);
    EXPECT_EQ(screen.Height(), 1080);
    EXPECT_EQ(log.Texts(),
              (std::vector<std::string>{"Screen: size 0x1080 refused; it stays 1920x1080",
                                        "Screen: size 640x-1 refused; it stays 1920x1080"}));
}

}  // namespace
}  // namespace vellumbra::engine
