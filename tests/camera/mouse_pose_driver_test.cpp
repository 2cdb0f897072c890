/*
 * Drives the mouse and keyboard camera components with scripted input and fixed frames, then
 * compares the resulting rotations and positions with values worked out by hand. Each scene test
 * owns its own device, whose world holds the object under test, so no input or pose carries over
 * between tests. Input has to be set before a frame is stepped, because the components act on it
 * during that frame. The angle clamp is checked directly, without a device.
 */
#include "camera/mouse_pose_driver.hpp"

#include <gtest/gtest.h>

#include "camera/camera_rotate.hpp"
#include "camera/clamp_angle.hpp"
#include "camera/movement.hpp"
#include "camera_test_support.hpp"
#include "support/test_device.hpp"

namespace vellumbra {
namespace {

using engine::Key;
using engine::Quaternion;
using testing::HeadingError;
namespace math = engine::math;

constexpr double MOUSE_LOOK_FRAME = 0.1;

// The device is declared before the rig because the rig is built in the device's world. The
// constructor steps one frame before any input is set, so a test starts with a driver that has
// already run once.
struct MouseLook {
    MouseLook() {
        driver = rig.camera->AddComponent<MousePoseDriver>();
        device->StepFrame(MOUSE_LOOK_FRAME);
    }
    engine::Input& Input() { return device->Service<engine::Input>(); }
    // The overrides stay in force over later frames until they are set again, so one call feeds a
    // whole run of steps.
    void Mouse(float x, float y) {
        Input().SetAxisOverride("Mouse X", x);
        Input().SetAxisOverride("Mouse Y", y);
    }
    // The key is down for exactly one frame, and the mouse movement already set counts in that
    // same frame. No frame follows the release here; the next step sees it.
    void Tap(Key key) {
        Input().PressKey(key);
        device->StepFrame(MOUSE_LOOK_FRAME);
        Input().ReleaseKey(key);
    }

    testing::TestDevice device{"mouse"};
    testing::CameraRig rig{device->GetWorld()};
    engine::Handle<MousePoseDriver> driver;
};

TEST(MousePoseDriver, LooksOnlyAfterAnAltPressAndStopsThePitchAtStraightUpAndDown) {
    MouseLook look;
    look.Mouse(1.0f, -0.05f);
    look.device->StepFrames(3, MOUSE_LOOK_FRAME);
    EXPECT_TRUE(math::SameRotation(look.rig.rig->Rotation(), math::Identity()));
    EXPECT_TRUE(math::SameRotation(look.rig.camera->LocalRotation(), math::Identity()));

    // 1 unit x 100 degrees per second x 0.1 s: 10 degrees per frame.
    look.Tap(Key::RightAlt);
    EXPECT_LT(HeadingError(math::Yaw(look.rig.rig->Rotation()), 10.0f), 1e-3f);
    // Pitch grows as the mouse goes down: -(-0.05) x 100 x 0.1 = 0.5 degrees. Yaw goes to the rig
    // and pitch to the camera's local rotation.
    EXPECT_NEAR(look.driver->xRotation, 0.5f, 1e-4f);
    look.device->StepFrame(MOUSE_LOOK_FRAME);
    EXPECT_LT(HeadingError(math::Yaw(look.rig.rig->Rotation()), 20.0f), 1e-3f);
    EXPECT_NEAR(look.driver->xRotation, 1.0f, 1e-4f);

    // Mouse down looks down, to straight down at most.
    look.Mouse(0.0f, -30.0f);
    // Unlimited, this frame would reach 1 + 30 x 10 = 301 degrees. The opposite move below is just
    // as far past its limit.
    look.device->StepFrame(MOUSE_LOOK_FRAME);
    EXPECT_EQ(look.driver->xRotation, 90.0f);
    EXPECT_TRUE(math::ApproximatelyEqual(look.rig.camera->Forward(), {0, -1, 0}, 1e-4f));
    look.Mouse(0.0f, 100.0f);
    look.device->StepFrame(MOUSE_LOOK_FRAME);
    EXPECT_EQ(look.driver->xRotation, -90.0f);
    EXPECT_TRUE(math::ApproximatelyEqual(look.rig.camera->Forward(), {0, 1, 0}, 1e-4f));

    // The other Alt switches it off again; the view stays where it is.
    look.Tap(Key::LeftAlt);
    const Quaternion rig = look.rig.rig->Rotation();
    const Quaternion camera = look.rig.camera->LocalRotation();
    look.Mouse(2.0f, 5.0f);
    look.device->StepFrames(3, MOUSE_LOOK_FRAME);
    EXPECT_TRUE(math::SameRotation(look.rig.rig->Rotation(), rig));
    EXPECT_TRUE(math::SameRotation(look.rig.camera->LocalRotation(), camera));
}

// One table holds three separate entry points to the same rule. 500 becomes 140 and is then cut to
// 60, while -400 becomes -40 and fits. Exactly 360 is not wrapped, or the last case would give 0.
TEST(ClampAngle, WrapsOneTurnThenClamps) {
    struct Case {
        float Angle, Min, Max, Clamped;
    };
    const Case cases[] = {
        {-400.0f, -360.0f, 360.0f, -40.0f}, {500.0f, -60.0f, 60.0f, 60.0f},
        {370.0f, -360.0f, 360.0f, 10.0f},   {-30.0f, -60.0f, 60.0f, -30.0f},
        {-90.0f, -60.0f, 60.0f, -60.0f},    {360.0f, -360.0f, 360.0f, 360.0f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(ClampAngle(c.Angle, c.Min, c.Max), c.Clamped) << c.Angle;
        EXPECT_FLOAT_EQ(Movement::ClampAngle(c.Angle, c.Min, c.Max), c.Clamped) << c.Angle;
        EXPECT_FLOAT_EQ(MousePoseDriver::ClampAngle(c.Angle, c.Min, c.Max), c.Clamped) << c.Angle;
    }
}

TEST(Movement, RemovesItselfOutsideTheEditor) {
    testing::TestDevice device{"flight"};
    testing::CameraRig rig{device->GetWorld()};
    engine::Handle<Movement> movement = rig.rig->AddComponent<Movement>();
    device->Service<engine::Input>().PressKey(Key::W);
    device->StepFrame(MOUSE_LOOK_FRAME);
    // The handle tests false once its component is gone, and the held W has not moved the rig.
    EXPECT_FALSE(movement);
    EXPECT_TRUE(math::ApproximatelyEqual(rig.rig->Position(), {0.0f, 1.5f, -2.0f}));
}

TEST(Movement, InTheEditorFliesWithWasdAndLooksWhileLeftAltIsHeld) {
    testing::TestDevice device{"flight", testing::EditorProfile()};
    testing::CameraRig rig{device->GetWorld()};
    engine::Handle<Movement> movement = rig.rig->AddComponent<Movement>();
    engine::Input& input = device->Service<engine::Input>();
    device->StepFrame(MOUSE_LOOK_FRAME);
    ASSERT_TRUE(movement);

    // 10 m/s for 0.1 s forward and to the right.
    input.PressKey(Key::W);
    input.PressKey(Key::D);
    device->StepFrame(MOUSE_LOOK_FRAME);
    // Both axes get the full 1 m, so a diagonal is not shortened to unit length: x goes from 0 to
    // 1 and z from -2 to -1.
    EXPECT_TRUE(math::ApproximatelyEqual(rig.rig->Position(), {1.0f, 1.5f, -1.0f}, 1e-5f));
    input.ReleaseKey(Key::W);
    input.ReleaseKey(Key::D);

    // The mouse alone does nothing; with Left Alt, 15 degrees per unit.
    input.SetAxisOverride("Mouse X", 2.0f);
    input.SetAxisOverride("Mouse Y", 1.0f);
    device->StepFrame(MOUSE_LOOK_FRAME);
    EXPECT_TRUE(math::SameRotation(rig.rig->Rotation(), math::Identity()));
    input.PressKey(Key::LeftAlt);
    // Two frames give 2 x 15 x 2 = 60 degrees of yaw and 1 x 15 x 2 = 30 of pitch. The frame's
    // length plays no part in this.
    device->StepFrames(2, MOUSE_LOOK_FRAME);
    EXPECT_FLOAT_EQ(movement->RotationX(), 60.0f);
    EXPECT_FLOAT_EQ(movement->RotationY(), 30.0f);
    EXPECT_LT(HeadingError(math::Yaw(rig.rig->Rotation()), 60.0f), 1e-3f);
    EXPECT_GT(rig.camera->Forward().y, 0.49f);  // a positive pitch looks up

    // The pitch stops at its limit of 60 degrees.
    device->StepFrames(3, MOUSE_LOOK_FRAME);
    // Three more frames would bring the pitch to 30 + 3 x 15 = 75 degrees.
    EXPECT_FLOAT_EQ(movement->RotationY(), 60.0f);
}

TEST(CameraRotate, TurnsAboutTheWorldsUpAxisEachPhysicsStep) {
    testing::TestDevice device{"pan"};
    engine::Handle<engine::SceneObject> camera = device->GetWorld().CreateObject("Camera");
    const Quaternion tilted = math::AngleAxis(30.0f, math::RIGHT);
    camera->SetRotation(tilted);
    camera->AddComponent<CameraRotate>()->Speed = 8.0f;
    device->StepSeconds(1.0, 0.02);
    // The turn stands on the left, so it is applied after the tilt and about the world's up axis;
    // the other order would turn about the tilted one.
    const Quaternion expected = math::AngleAxis(8.0f, math::UP) * tilted;
    EXPECT_TRUE(math::SameRotation(camera->Rotation(), expected, 0.05f));
}

}  // namespace
}  // namespace vellumbra
