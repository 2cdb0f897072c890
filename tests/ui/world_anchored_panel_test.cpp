#include "ui/world_anchored_panel.hpp"

#include <gtest/gtest.h>

#include "support/test_device.hpp"

namespace vellumbra {
namespace {

// A panel under a 3D object (a player's) rides on the screen over its point,
// and hides while the point is behind the camera or too close to it.
TEST(WorldAnchoredPanelTest, CentresOnTheProjectedPointAndHidesItBehindTheCamera) {
    testing::TestDevice device;
    engine::World& world = device->GetWorld();
    auto camera = world.CreateObject("Camera")->AddComponent<engine::Camera>();
    camera->MakeMain();
    auto avatar = world.CreateObject("Avatar");
    avatar->SetPosition({0.5f, 0.2f, 3.0f});
    auto panel = engine::CreateUiObject(world, "Panel", avatar.Get(), {0, 0}, {200, 40});
    auto group = panel->Object().AddComponent<engine::OpacityGroup>();
    auto anchor = panel->Object().AddComponent<WorldAnchoredPanel>();
    anchor->_target = avatar;
    device->StepFrames(2);

    const engine::Vector3 expected = camera->WorldToScreenPoint(avatar->Position());
    EXPECT_TRUE(anchor->IsOnScreen());
    EXPECT_EQ(panel->WorldRect().Center(), engine::Vector2(expected.x, expected.y));
    device->StepFrame();
    EXPECT_EQ(panel->WorldRect().Center(), engine::Vector2(expected.x, expected.y))
        << "steady from frame to frame";
    EXPECT_EQ(group->Opacity, 1.0f);

    for (const engine::Vector3 away :
         {engine::Vector3(0.0f, 0.0f, -3.0f), engine::Vector3(0.0f, -0.1f, 0.2f)}) {
        avatar->SetPosition(away);
        device->StepFrame();
        EXPECT_FALSE(anchor->IsOnScreen());
        EXPECT_EQ(group->Opacity, 0.0f);
        EXPECT_FALSE(group->Interactable);
    }
}

}  // namespace
}  // namespace vellumbra
