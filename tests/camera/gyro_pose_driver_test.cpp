#include "camera/gyro_pose_driver.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "camera_test_support.hpp"
#include "support/test_device.hpp"
#include "support/view_mode.hpp"

namespace vellumbra {
namespace {

using engine::Quaternion;
using engine::Vector3;
using testing::HeadingError;
namespace math = engine::math;

constexpr float DEGREES = 0.01f;  // tolerance of headings

// The attitude the platform reports (right-handed, Z up) for a phone held
// upright whose back faces `heading` degrees clockwise seen from above. A
// clockwise turn is a negative one about the platform's Z.
Quaternion UprightPhone(float heading) {
    return math::AngleAxis(-heading, math::FORWARD) * math::AngleAxis(90.0f, math::RIGHT);
}

// A phone in screen mode with the driver on its camera; the camera faces
// `cameraHeading` when the driver starts, and the phone reports `attitude`.
struct GyroPhone {
    GyroPhone(float cameraHeading, const Quaternion& attitude,
              engine::DeviceProfile profile = testing::PhoneProfile())
        : device("gyro", std::move(profile)) {
        camera.camera->SetLocalRotation(math::AngleAxis(cameraHeading, math::UP));
        Input().SetGyroAttitude(attitude);
        driver = camera.camera->AddComponent<GyroPoseDriver>();
    }

    engine::Input& Input() { return device->Service<engine::Input>(); }
    // Past the first calibration and the frame after it.
    void RunPastCalibration() { device->StepSeconds(0.2); }
    float CameraYaw() { return math::Yaw(camera.camera->Rotation()); }
    float RigYaw() { return math::Yaw(camera.rig->Rotation()); }

    testing::TestDevice device;
    testing::ViewMode mode{*device, ARModeManager::SCREEN_MODE};
    testing::CameraRig camera{device->GetWorld()};
    engine::Handle<GyroPoseDriver> driver;
};

TEST(GyroPoseDriver, APhoneLyingFlatLooksStraightDownWithItsTopTowardsTheRoom) {
    GyroPhone phone(0.0f, math::Identity());
    const Vector3 start = phone.camera.camera->Position();
    phone.RunPastCalibration();

    const Quaternion expected = math::AngleAxis(180.0f, math::UP) *
                                math::AngleAxis(90.0f, math::RIGHT) *
                                math::AngleAxis(180.0f, math::FORWARD);
    const Quaternion actual = phone.camera.camera->Rotation();
    EXPECT_TRUE(math::SameRotation(actual, expected, DEGREES));
    EXPECT_TRUE(math::ApproximatelyEqual(math::Forward(actual), {0, -1, 0}, 1e-4f));
    EXPECT_TRUE(math::ApproximatelyEqual(math::Up(actual), {0, 0, 1}, 1e-4f));
    EXPECT_TRUE(math::ApproximatelyEqual(phone.camera.camera->Position(), start));
    EXPECT_TRUE(phone.driver->IsPhone());
    EXPECT_TRUE(phone.Input().IsGyroEnabled());
    EXPECT_EQ(phone.device->TargetFrameRate(), 60);
}

TEST(GyroPoseDriver, APhoneRaisedFromFlatLooksOutOfItsBackTopUp) {
    struct Case {
        float Raised;  // degrees the top is raised from lying flat
        Vector3 Forward;
        Vector3 Up;
    };
    const float s20 = std::sin(20.0f * math::DEG2RAD);
    const float c20 = std::cos(20.0f * math::DEG2RAD);
    const Case cases[] = {
        {70.0f, {0.0f, -s20, c20}, {0.0f, c20, s20}},
        {90.0f, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}},
        {110.0f, {0.0f, s20, c20}, {0.0f, c20, -s20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Raised);
        GyroPhone phone(0.0f, math::AngleAxis(c.Raised, math::RIGHT));
        phone.RunPastCalibration();
        EXPECT_TRUE(math::ApproximatelyEqual(phone.camera.camera->Forward(), c.Forward, 1e-4f));
        EXPECT_TRUE(math::ApproximatelyEqual(phone.camera.camera->Up(), c.Up, 1e-4f));
    }
}

struct Headings {
    float Camera;  // the camera's heading when the driver starts
    float Phone;   // the phone's heading at the calibration
};

class GyroCalibration : public ::testing::TestWithParam<Headings> {};

TEST_P(GyroCalibration, RecentresOnTheStartHeadingAndFollowsLaterTurns) {
    const Headings h = GetParam();
    GyroPhone phone(h.Camera, UprightPhone(h.Phone));
    phone.RunPastCalibration();

    EXPECT_LT(HeadingError(phone.driver->InitialYAngle(), h.Camera), DEGREES);
    EXPECT_LT(HeadingError(phone.CameraYaw(), phone.driver->InitialYAngle()), DEGREES);
    EXPECT_LT(HeadingError(phone.RigYaw(), h.Camera), DEGREES);
    // Upright: the view is level, and the rig carries the heading alone.
    EXPECT_NEAR(phone.camera.camera->Forward().y, 0.0f, 1e-4f);
    EXPECT_NEAR(phone.camera.rig->Forward().y, 0.0f, 1e-4f);

    phone.Input().SetGyroAttitude(UprightPhone(h.Phone + 30.0f));
    phone.device->StepFrames(2);
    EXPECT_LT(HeadingError(phone.CameraYaw(), h.Camera + 30.0f), DEGREES);
    EXPECT_LT(HeadingError(phone.RigYaw(), h.Camera + 30.0f), DEGREES);
}

INSTANTIATE_TEST_SUITE_P(Headings, GyroCalibration,
                         ::testing::Values(Headings{0.0f, 70.0f}, Headings{25.0f, 200.0f},
                                           Headings{300.0f, 10.0f}));

TEST(GyroPoseDriver, ReturnFromARModeRecentresOnTheAttitudeOfThatMoment) {
    GyroPhone phone(25.0f, UprightPhone(70.0f));
    phone.RunPastCalibration();

    // Into AR mode: the screen group goes off, and the phone turns meanwhile.
    phone.driver->SetEnabled(false);
    phone.mode.Switch(ARModeManager::AR_MODE);
    phone.Input().SetGyroAttitude(UprightPhone(160.0f));
    phone.device->StepSeconds(0.5);

    // Back: the group comes on before the mode changes; the announcement
    // calibrates.
    phone.driver->SetEnabled(true);
    phone.mode.Switch(ARModeManager::SCREEN_MODE);
    phone.device->StepFrames(2);
    EXPECT_LT(HeadingError(phone.CameraYaw(), 25.0f), DEGREES);
    EXPECT_LT(HeadingError(phone.driver->InitialYAngle(), 25.0f), DEGREES);
}

TEST(GyroPoseDriver, OutsideScreenModeTheCameraIsLeftAlone) {
    GyroPhone phone(25.0f, UprightPhone(70.0f));
    phone.mode.Set(ARModeManager::PC_MODE);
    const Quaternion before = phone.camera.camera->Rotation();
    phone.RunPastCalibration();
    EXPECT_TRUE(math::SameRotation(phone.camera.camera->Rotation(), before));
    EXPECT_TRUE(math::SameRotation(phone.camera.rig->Rotation(), math::Identity()));
}

class GyroOffPhone : public ::testing::TestWithParam<bool> {};

TEST_P(GyroOffPhone, NeverTouchesTheCameraEvenWhenSwitchedOn) {
    GyroPhone phone(25.0f, UprightPhone(70.0f),
                    GetParam() ? testing::EditorProfile() : engine::DeviceProfile{});
    phone.camera.camera->SetLocalRotation(math::Euler(10.0f, 25.0f, 0.0f));
    const Quaternion before = phone.camera.camera->Rotation();
    phone.RunPastCalibration();
    phone.driver->CalibrateFunction();
    phone.mode.Switch(ARModeManager::SCREEN_MODE);
    phone.device->StepFrames(5);

    EXPECT_FALSE(phone.driver->IsPhone());
    EXPECT_FALSE(phone.Input().IsGyroEnabled());
    EXPECT_TRUE(math::SameRotation(phone.camera.camera->Rotation(), before));
    EXPECT_TRUE(math::SameRotation(phone.camera.rig->Rotation(), math::Identity()));
}

INSTANTIATE_TEST_SUITE_P(EditorAndDesktop, GyroOffPhone, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Editor" : "Desktop"; });

}  // namespace
}  // namespace vellumbra
