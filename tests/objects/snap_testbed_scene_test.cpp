// The development scene of the snap testbeds: only the development editor has
// it, and there the P key glides each testbed's block onto its grid, drawn as
// small spheres.

#include <gtest/gtest.h>

#include <optional>

#include "objects/picked_object_handler.hpp"
#include "objects/snap_volume.hpp"
#include "scenes/scenes.hpp"
#include "support/test_device.hpp"

namespace vellumbra {
namespace {

TEST(SnapTestbedSceneTest, OnlyTheEditorHasItAndThePKeySnapsBothBlocksOntoTheirGrids) {
    testing::TestDevice player("player");
    scenes::RegisterScenes(*player);
    EXPECT_FALSE(player->Scenes().Has(scenes::SNAP_TESTBED_SCENE));

    engine::DeviceProfile editor;
    editor.IsDevelopmentEditor = true;
    testing::TestDevice device("editor", editor);
    scenes::RegisterScenes(*device);
    device->Scenes().Load(scenes::SNAP_TESTBED_SCENE);
    device->StepFrames(2, 0.02);
    auto testbeds = device->GetWorld().FindComponents<SnapVolumeTestbed>();
    ASSERT_EQ(testbeds.size(), 2u);
    EXPECT_GT(device->Service<engine::DebugDraw>().Spheres().size(), 20u)
        << "the grids and the markers";

    device->Service<engine::Input>().PressKey(engine::Key::P);
    device->StepFrame(0.02);
    device->Service<engine::Input>().ReleaseKey(engine::Key::P);
    device->StepFrames(20, 0.02);
    for (const auto& testbed : testbeds) {
        auto handler = testbed->_snapObject->GetComponent<PickedObjectHandler>();
        const std::optional<engine::Vector3> point =
            FindClosestGridPoint(testbed->Grid(), handler->ActualPosition, {}, device->GetLog());
        ASSERT_TRUE(point);
        EXPECT_LT(glm::distance(*point, handler->ActualPosition), 1e-5f)
            << testbed->Object().Name();
    }
}

}  // namespace
}  // namespace vellumbra
