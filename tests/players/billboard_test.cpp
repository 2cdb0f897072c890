/*
 * Places a camera around a name label, steps frames and checks which way the label's axes point in
 * the world. Two components are covered: a billboard that turns about the vertical or on all axes
 * with an optional offset, and a simpler one that only turns about the vertical. Beyond plain
 * facing, the tests cover a camera straight above, where no heading exists, and how each component
 * gets its camera.
 */
#include "players/billboard.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include "players/camera_facing.hpp"
#include "support/test_device.hpp"

namespace vellumbra {
namespace {

using engine::Handle;
using engine::SceneObject;
using engine::Vector3;
namespace math = engine::math;

// A name label under a player that is turned and scaled, as labels are: the
// facing components must set the world rotation, not the local one.
struct LabelScene {
    testing::TestDevice device;
    Handle<SceneObject> camera;
    Handle<SceneObject> label;

    LabelScene() {
        engine::World& world = device->GetWorld();
        engine::BuildScope build(world);
        camera = world.CreateObject("Main Camera");
        camera->AddComponent<engine::Camera>();
        Handle<SceneObject> player = world.CreateObject("Player");
        player->SetPosition({0.0f, 1.0f, 0.0f});
        player->SetRotation(math::Euler(0.0f, 37.0f, 0.0f));
        player->SetLocalScale({2.0f, 2.0f, 2.0f});
        // Left at its parent's origin, so the label's world position is (0, 1, 0), which the
        // expected directions below rely on.
        label = world.CreateObject("Name", player.Get());
    }

    // Puts the camera at `position` and runs one frame.
    void CameraAt(const Vector3& position) {
        camera->SetPosition(position);
        device->StepFrame();
    }
};

// Only the expected vector is normalised, so cases can state it as a plain offset such as (0, 5,
// 5), while an actual axis that is not of unit length fails.
void ExpectDirection(const Vector3& actual, const Vector3& expected, const char* what) {
    EXPECT_TRUE(math::ApproximatelyEqual(actual, glm::normalize(expected), 1e-4f))
        << what << " is (" << actual.x << ", " << actual.y << ", " << actual.z << ")";
}

struct BillboardCase {
    const char* Name;
    RotationType Type;
    float YOffset;
    Vector3 Camera;   // the label sits at (0, 1, 0)
    Vector3 Forward;  // expected forward axis, need not be unit length
    Vector3 Up;
};

// Makes a failing case print by name; without it GoogleTest falls back to dumping the struct's
// bytes.
std::ostream& operator<<(std::ostream& out, const BillboardCase& c) {
    return out << c.Name;
}

class BillboardFacing : public ::testing::TestWithParam<BillboardCase> {};

TEST_P(BillboardFacing, TurnsTowardsTheCamera) {
    const BillboardCase& c = GetParam();
    LabelScene scene;
    Handle<Billboard> billboard = scene.label->AddComponent<Billboard>();
    // Set after the component is added but before CameraAt steps the first frame, so that frame
    // already uses them.
    billboard->_rotationType = c.Type;
    billboard->yOffset = c.YOffset;
    scene.CameraAt(c.Camera);
    ExpectDirection(scene.label->Forward(), c.Forward, "forward");
    ExpectDirection(scene.label->Up(), c.Up, "up");
}

// The camera at (0, 6, 5) lies (0, 5, 5) from the label. The y-axis type drops the height and
// faces (0, 0, 1); the all-axes type keeps it, and its up axis (0, 5, -5) is perpendicular to
// that. An offset of 180 turns forward round but leaves up unchanged. Case names become part of
// the test names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, BillboardFacing,
    ::testing::Values(BillboardCase{"YAxisIgnoresTheCameraHeight",
                                    RotationType::YAxis,
                                    0.0f,
                                    {0, 6, 5},
                                    {0, 0, 1},
                                    {0, 1, 0}},
                      BillboardCase{"YAxisTurnsAboutTheVertical",
                                    RotationType::YAxis,
                                    0.0f,
                                    {-3, 1, -4},
                                    {-3, 0, -4},
                                    {0, 1, 0}},
                      BillboardCase{"YAxisOffset180ShowsItsBack",
                                    RotationType::YAxis,
                                    180.0f,
                                    {0, 3, 5},
                                    {0, 0, -1},
                                    {0, 1, 0}},
                      BillboardCase{"AllAxesTiltsTowardsTheCamera",
                                    RotationType::AllAxes,
                                    0.0f,
                                    {0, 6, 5},
                                    {0, 5, 5},
                                    {0, 5, -5}},
                      BillboardCase{"AllAxesOffset180ShowsItsBack",
                                    RotationType::AllAxes,
                                    180.0f,
                                    {0, 6, 5},
                                    {0, -5, -5},
                                    {0, 5, -5}},
                      // About its own (tilted) up axis, so the forward stays level; a turn
                      // about the world's vertical would give (5, 5, 0).
                      BillboardCase{"AllAxesOffsetTurnsAboutItsOwnUp",
                                    RotationType::AllAxes,
                                    90.0f,
                                    {0, 6, 5},
                                    {1, 0, 0},
                                    {0, 5, -5}}),
    [](const ::testing::TestParamInfo<BillboardCase>& info) { return info.param.Name; });

TEST(Billboard, YAxisKeepsItsLastRotationWhenTheCameraRisesStraightAbove) {
    LabelScene scene;
    Handle<Billboard> billboard = scene.label->AddComponent<Billboard>();
    // At the label's own height and off to the side, to give it a heading that is not the default
    // one; otherwise a kept rotation would look the same as a reset one.
    scene.CameraAt({3.0f, 1.0f, 4.0f});
    ExpectDirection(scene.label->Forward(), {3, 0, 4}, "forward beside");

    // The camera moves in over the label and rises; once straight above there
    // is no heading left, and the last one stays.
    scene.CameraAt({0.0f, 4.0f, 0.0f});
    // The offset (0, 3, 0) loses its height and leaves exactly zero, which cannot be normalised
    // into a direction.
    EXPECT_EQ(billboard->LookVector(), Vector3(0.0f));
    // Several frames in a row, so a rotation that drifts or resets a little later is caught too.
    for (float height : {6.0f, 50.0f, 1e4f}) {
        scene.CameraAt({0.0f, height, 0.0f});
        ExpectDirection(scene.label->Forward(), {3, 0, 4}, "forward above");
        ExpectDirection(scene.label->Up(), {0, 1, 0}, "up above");
    }
}

TEST(Billboard, FindsACameraMadeAfterItStartedAndFollowsTheNextOneWhenItGoes) {
    testing::TestDevice device;
    engine::World& world = device->GetWorld();
    Handle<SceneObject> label = world.CreateObject("Name");
    label->AddComponent<Billboard>();
    device->StepFrame();
    // This label has no turned parent, so identity means that the billboard left it untouched.
    EXPECT_TRUE(math::SameRotation(label->Rotation(), math::Identity())) << "no camera yet";

    Handle<SceneObject> first = world.CreateObject("First Camera");
    first->AddComponent<engine::Camera>();
    first->SetPosition({5.0f, 0.0f, 0.0f});
    device->StepFrame();
    ExpectDirection(label->Forward(), {1, 0, 0}, "forward to the first camera");

    first->Destroy();
    Handle<SceneObject> second = world.CreateObject("Second Camera");
    second->AddComponent<engine::Camera>();
    // On another axis than the first camera, so a label that kept its old direction (1, 0, 0)
    // would fail.
    second->SetPosition({0.0f, 0.0f, -5.0f});
    device->StepFrames(2);
    ExpectDirection(label->Forward(), {0, 0, -1}, "forward to the second camera");
}

TEST(CameraFacing, NeverTiltsWhateverTheCameraHeight) {
    LabelScene scene;
    scene.label->AddComponent<CameraFacing>();
    // The label is at height 1, so the values put the camera below, level with and above it. At
    // 1e4 the horizontal distance of 5 is tiny beside the height, which would show up any tilt or
    // loss of heading.
    for (float height : {-1e4f, -50.0f, 0.0f, 1.0f, 1.7f, 50.0f, 1e4f}) {
        SCOPED_TRACE(height);
        scene.CameraAt({4.0f, height, -3.0f});
        ExpectDirection(scene.label->Forward(), {4, 0, -3}, "forward");
        ExpectDirection(scene.label->Up(), {0, 1, 0}, "up");
    }
    // Straight above gives no heading: the last one stays.
    scene.CameraAt({0.0f, 30.0f, 0.0f});
    ExpectDirection(scene.label->Forward(), {4, 0, -3}, "forward under the camera");
}

TEST(CameraFacing, TakesTheMainCameraWhenCreatedOverTheSceneValue) {
    LabelScene scene;
    Handle<SceneObject> other = scene.device->GetWorld().CreateObject("Other Camera");
    {
        engine::BuildScope build(scene.device->GetWorld());
        Handle<CameraFacing> facing = scene.label->AddComponent<CameraFacing>();
        // A scene value the component is expected to replace with the main camera. The camera sits
        // at x = -5, so following it would turn the label to (-1, 0, 0) rather than the direction
        // checked at the end.
        facing->cameraToLookAt = other->AddComponent<engine::Camera>();
        other->SetPosition({-5.0f, 0.0f, 0.0f});
    }
    // Looked up again because the earlier handle ended with the block; the field is read only once
    // the build scope has closed.
    Handle<CameraFacing> facing = scene.label->GetComponent<CameraFacing>();
    EXPECT_TRUE(facing->cameraToLookAt.Is(engine::Camera::Main(*scene.device).Get()));
    EXPECT_FALSE(facing->cameraToLookAt.Is(other->GetComponent<engine::Camera>().Get()));
    scene.CameraAt({0.0f, 0.0f, 5.0f});
    ExpectDirection(scene.label->Forward(), {0, 0, 1}, "forward");
}

}  // namespace
}  // namespace vellumbra
