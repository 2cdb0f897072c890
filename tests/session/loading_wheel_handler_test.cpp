/*
 * Checks that the loading wheel turns by a fixed angle per frame about its own axis, by comparing
 * its rotation after three frames with two separately computed ones.
 */
#include "session/loading_wheel_handler.hpp"

#include <gtest/gtest.h>

#include "support/test_device.hpp"

namespace vellumbra {
namespace {

TEST(LoadingWheelHandler, TurnsClockwiseAboutItsOwnForwardAxisEachFrame) {
    testing::TestDevice device;
    engine::Handle<engine::SceneObject> wheel = device->GetWorld().CreateObject("Wheel");
    // Tilted, so that a turn about the world's forward axis would show.
    wheel->SetLocalEulerAngles(engine::Vector3(0.0f, 90.0f, 0.0f));
    const engine::Quaternion start = wheel->LocalRotation();
    // 10 degrees a frame over three frames makes 30, negative because the wheel turns clockwise.
    wheel->AddComponent<LoadingWheelHandler>()->_rotationSpeed = 10.0f;
    device->StepFrames(3);
    // Multiplying on the right applies the turn in the wheel's own tilted frame; on the left it
    // would be about the world's axis.
    const engine::Quaternion expected =
        start * engine::math::AngleAxis(-30.0f, engine::Vector3(0.0f, 0.0f, 1.0f));
    EXPECT_TRUE(engine::math::SameRotation(wheel->LocalRotation(), expected, 1e-2f));
    EXPECT_TRUE(engine::math::SameRotation(
        wheel->LocalRotation(), engine::math::Euler(engine::Vector3(0.0f, 90.0f, -30.0f)), 1e-2f))
        << "E(x, y, z) turns about z first: the wheel's own axis";
}

}  // namespace
}  // namespace vellumbra
