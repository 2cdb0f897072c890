/*
 * Checks the triangles AppendLineRibbon builds for a stroke as seen from an eye position. Corners
 * and colours are appended to two parallel lists, six of each per quad; a single point becomes one
 * square, and longer strokes get a quad per segment.
 */
#include "app/render/line_ribbon.hpp"

#include <gtest/gtest.h>

#include "support/test_device.hpp"

namespace vellumbra::app {
namespace {

using engine::Vector3;
using engine::Vector4;

TEST(LineRibbonTest, ATapsOnePointStrokeIsADotOfItsWidthFacingTheEye) {
    testing::TestDevice device("ribbon");
    auto line = device->GetWorld().CreateObject("Stroke")->AddComponent<engine::LineRenderer>();
    line->StartWidth = line->EndWidth = 0.12f;
    line->StartColor = line->EndColor = Vector4(1.0f, 0.0f, 0.0f, 1.0f);
    const Vector3 eye(0.5f, 1.0f, -2.0f);
    std::vector<Vector3> positions;
    std::vector<Vector4> colors;
    AppendLineRibbon(*line, eye, positions, colors);
    EXPECT_TRUE(positions.empty()) << "no points, nothing drawn";

    line->AddPosition({0.5f, 1.0f, 0.0f});
    AppendLineRibbon(*line, eye, positions, colors);
    ASSERT_EQ(positions.size(), 6u);
    ASSERT_EQ(colors.size(), 6u);
    Vector3 low(1e9f);
    Vector3 high(-1e9f);
    // The extremes over all six corners give the square's size and centre without depending on
    // corner order.
    for (const Vector3& corner : positions) {
        low = glm::min(low, corner);
        high = glm::max(high, corner);
    }
    // Facing an eye straight ahead: a square in the x-y plane, 0.12 across.
    EXPECT_NEAR(high.x - low.x, 0.12f, 1e-4f);
    EXPECT_NEAR(high.y - low.y, 0.12f, 1e-4f);
    EXPECT_NEAR(high.z - low.z, 0.0f, 1e-4f);
    EXPECT_NEAR((high.x + low.x) / 2, 0.5f, 1e-4f);
    EXPECT_EQ(colors[0], line->StartColor);

    // The function only appends, so without clearing, the dot's six corners would be counted with
    // the 2 * 6 = 12 expected here.
    positions.clear();
    colors.clear();
    line->AddPosition({0.6f, 1.0f, 0.0f});
    line->AddPosition({0.7f, 1.0f, 0.0f});
    AppendLineRibbon(*line, eye, positions, colors);
    EXPECT_EQ(positions.size(), 12u) << "two quads for three points";
}

}  // namespace
}  // namespace vellumbra::app
