/*
 * Clicks a real button and checks that the panel's opacity and the handler's own state change
 * together.
 */
#include "objects/xr_table_ui_handler.hpp"

#include <gtest/gtest.h>

#include "scenes/ui_builder.hpp"
#include "support/test_device.hpp"

namespace vellumbra {
namespace {

TEST(XRTableUIHandler, ThePanelStartsFadedOutAndEachPressAlternates) {
    testing::TestDevice device("table-ui");
    engine::World& world = device->GetWorld();
    auto canvas = world.CreateObject("Canvas");
    // Shown and inactive in the scene: faded out once the button is first active.
    scenes::Panel panel = scenes::CreatePanel(world, "Panel", canvas.Get(), {0, 0}, {200, 200});
    panel.Object->SetActive(false);
    auto button = scenes::CreateButton(world, "Draw", canvas.Get(), {300, 0}, {100, 50}, "DRAW");
    auto handler = button->Object().AddComponent<XRTableUIHandler>();
    handler->_roomActionCanvas = panel.Fader;
    // Opacity is read only after two half-second frames, which give the fade one second to finish.
    device->StepFrame(0.5);
    device->StepFrame(0.5);
    // Hidden means opacity 0 on an active object here, so ActiveSelf alone does not tell whether
    // the panel shows.
    EXPECT_TRUE(panel.Object->ActiveSelf());
    EXPECT_FLOAT_EQ(panel.Group->Opacity, 0.0f);
    EXPECT_FALSE(handler->IsCanvasActive());
    // The third press shows that a panel closed once can be opened again.
    const float expected[] = {1.0f, 0.0f, 1.0f};
    for (float opacity : expected) {
        ASSERT_TRUE(button->Click());
        device->StepFrame(0.5);
        device->StepFrame(0.5);
        EXPECT_FLOAT_EQ(panel.Group->Opacity, opacity);
        EXPECT_EQ(handler->IsCanvasActive(), opacity == 1.0f);
    }
}

}  // namespace
}  // namespace vellumbra
