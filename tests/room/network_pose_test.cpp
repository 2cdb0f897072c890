/*
 * Carries a pose from one device's world into its reference object's local space and out through
 * another device's reference object, checking each step against hand-worked numbers. A second test
 * pins down which positions and rotations count as usable.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vellumbra/room/network_pose.hpp>

#include "support/test_device.hpp"

namespace vellumbra::net {
namespace {

using engine::Quaternion;
using engine::Vector3;
namespace math = engine::math;

TEST(NetworkPoseTest, PosesCrossInTheReferenceSpaceWithScaleAndComeBackOnAnotherPlacement) {
    testing::TestDevice sender{"sender"};
    testing::TestDevice receiver{"receiver"};
    // The same room placed differently on two devices.
    auto here = sender->GetWorld().CreateObject("ReferenceObject");
    here->SetLocalPosition({2, 0, 1});
    here->SetLocalRotation(math::AngleAxis(90, {0, 1, 0}));
    here->SetLocalScale(Vector3(2.0f));
    auto there = receiver->GetWorld().CreateObject("ReferenceObject");
    there->SetLocalPosition({-5, 1, 0});

    // One metre in front of the turned, doubled room: local (0, 0, 0.5).
    NetworkPose sent = ToReferenceSpace(*here, {3, 0, 1}, math::AngleAxis(120, {0, 1, 0}));
    // The offset from the reference is (1, 0, 0); undoing the 90 degree turn about Y gives (0, 0,
    // 1), and dividing by the scale of 2 gives z = 0.5. The rotation loses the same turn: 120 - 90
    // = 30.
    EXPECT_NEAR(sent.Position.x, 0.0f, 1e-5f);
    EXPECT_NEAR(sent.Position.z, 0.5f, 1e-5f);
    EXPECT_TRUE(math::SameRotation(sent.Rotation, math::AngleAxis(30, {0, 1, 0})));

    // This placement is given no turn or scale, so the point only shifts: (-5, 1, 0) + (0, 0,
    // 0.5).
    NetworkPose received = FromReferenceSpace(*there, sent);
    EXPECT_NEAR(received.Position.x, -5.0f, 1e-5f);
    EXPECT_NEAR(received.Position.y, 1.0f, 1e-5f);
    EXPECT_NEAR(received.Position.z, 0.5f, 1e-5f);
    EXPECT_TRUE(math::SameRotation(received.Rotation, math::AngleAxis(30, {0, 1, 0})));

    NetworkPose back = FromReferenceSpace(*here, sent);
    EXPECT_NEAR(back.Position.x, 3.0f, 1e-5f);
    EXPECT_NEAR(back.Position.z, 1.0f, 1e-5f);
}

TEST(NetworkPoseTest, NonFiniteNumbersAndZeroRotationsAreNotUsable) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_TRUE(IsUsablePose({1, 2, 3}, math::Identity()));
    EXPECT_FALSE(IsUsablePose({nan, 0, 0}, math::Identity()));
    EXPECT_FALSE(IsUsablePose({0, inf, 0}, math::Identity()));
    EXPECT_FALSE(IsUsablePose({0, 0, 0}, Quaternion(nan, 0, 0, 0)));
    // Each number here is finite, but a quaternion of zero length describes no rotation.
    EXPECT_FALSE(IsUsablePose({0, 0, 0}, Quaternion(0, 0, 0, 0)));
}

}  // namespace
}  // namespace vellumbra::net
