/*
 * Tests how drags on a simulated phone become a device attitude, and which presses may start such
 * a drag. The attitude is first checked as a pure function of yaw and pitch, then through the
 * engine's gyroscope input after a frame has run. The last test builds a small scene with
 * colliders and asks whether a press on given pixels turns the view.
 */
#include "app/devices/simulated_sensors.hpp"

#include <gtest/gtest.h>

#include "platform/xr.hpp"
#include "support/test_device.hpp"

namespace vellumbra::app {
namespace {

using engine::Quaternion;
using engine::Vector3;

// The platform's frame has X east, Y north and Z up; the back camera looks
// out of the device's -Z.
TEST(SimulatedSensorsTest, AttitudePointsTheBackCameraWhereTheDragTurnedIt) {
    struct Case {
        float Yaw;
        float Pitch;
        Vector3 Looking;
    };
    // Pitch 30 leaves cos 30 = 0.866 of the view pointing north and lifts sin 30 = 0.5 of it up.
    const Case cases[] = {
        {0.0f, 0.0f, {0, 1, 0}},               // upright: north, level
        {90.0f, 0.0f, {1, 0, 0}},              // turned right: east
        {270.0f, 0.0f, {-1, 0, 0}},            // turned left: west
        {0.0f, 30.0f, {0, 0.8660254f, 0.5f}},  // tilted up
    };
    for (const Case& c : cases) {
        Quaternion attitude = SimulatedSensors::AttitudeFor(c.Yaw, c.Pitch);
        EXPECT_TRUE(engine::math::ApproximatelyEqual(
            engine::math::Rotate(attitude, Vector3(0, 0, -1)), c.Looking, 1e-5f))
            << c.Yaw << " " << c.Pitch;
    }
}

TEST(SimulatedSensorsTest, DragTurnsThePhonesGyroscopeWithinThePitchLimit) {
    testing::TestDevice device("phone");
    SimulatedSensors sensors(*device, DeviceKind::PhoneSim);
    sensors.Drag({40.0f, 1000.0f});
    // 40 units sideways turn 10 degrees, a quarter degree per unit, while the long vertical drag
    // stops at the limit.
    EXPECT_FLOAT_EQ(sensors.Yaw(), 10.0f);
    EXPECT_FLOAT_EQ(sensors.Pitch(), SimulatedSensors::PITCH_LIMIT);
    sensors.Drag({-80.0f, 0.0f});
    // -80 units are -20 degrees: 10 - 20 = -10, which wraps to 350.
    EXPECT_FLOAT_EQ(sensors.Yaw(), 350.0f);
    // The gyroscope is made available and enabled, and a frame is run, before its attitude is
    // read.
    device->Service<engine::Input>().SetGyroAvailable(true);
    device->Service<engine::Input>().SetGyroEnabled(true);
    device->StepFrame();
    EXPECT_TRUE(engine::math::SameRotation(
        device->Service<engine::Input>().GyroAttitude(),
        SimulatedSensors::AttitudeFor(350.0f, SimulatedSensors::PITCH_LIMIT)));
}

}  // namespace
}  // namespace vellumbra::app

namespace vellumbra::app {
namespace {

TEST(SimulatedSensorsTest, APressOnADrawableSurfaceDrawsAndOnlyAPressOnOpenViewTurns) {
    testing::TestDevice device("phone");
    engine::World& world = device->GetWorld();
    auto camera = world.CreateObject("Main Camera")->AddComponent<engine::Camera>();
    camera->MakeMain();
    auto board = world.CreateObject("Board");
    board->SetPosition({0.0f, 0.0f, 2.0f});
    board->SetLocalScale({1.0f, 1.0f, 0.02f});
    board->AddComponent<engine::BoxCollider>();
    board->SetLayer(engine::LayerTable::DRAWABLE);
    auto far = world.CreateObject("Far Board");
    // Placed so the near board does not cover it: from a camera at the origin, the line to x 3 at
    // z 7 crosses z 2 at x 0.86, past the near board's edge at 0.5.
    far->SetPosition({3.0f, 0.0f, 7.0f});
    far->SetLocalScale({1.0f, 1.0f, 0.02f});
    far->AddComponent<engine::BoxCollider>();
    far->SetLayer(engine::LayerTable::DRAWABLE);
    // As near as the first board but left on its default layer, so the layer is what decides.
    auto wall = world.CreateObject("Wall");
    wall->SetPosition({-1.5f, 0.0f, 2.0f});
    wall->AddComponent<engine::BoxCollider>();
    device->StepFrame();
    // Brings the colliders to the positions set above before any press is tested against them.
    device->Service<engine::PhysicsWorld>().SyncPoses();
    SimulatedSensors sensors(*device, DeviceKind::PhoneSim);
    // Lets the presses be written as points in the scene; the conversion to Vector2 drops the
    // depth.
    auto pixelOf = [&](engine::Vector3 world) {
        return engine::Vector2(camera->WorldToScreenPoint(world));
    };
    EXPECT_FALSE(sensors.IsTurningPress(pixelOf({0.0f, 0.0f, 2.0f}))) << "on the board";
    EXPECT_TRUE(sensors.IsTurningPress(pixelOf({3.0f, 0.0f, 7.0f}))) << "beyond a stroke's reach";
    EXPECT_TRUE(sensors.IsTurningPress(pixelOf({-1.5f, 0.0f, 2.0f}))) << "another layer";
    EXPECT_TRUE(sensors.IsTurningPress(pixelOf({0.0f, 3.0f, 2.0f}))) << "open view";
}

}  // namespace
}  // namespace vellumbra::app
