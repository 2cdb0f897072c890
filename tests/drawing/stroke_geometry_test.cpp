// The end-of-stroke simplification and smoothing.

#include "drawing/stroke_geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vellumbra {
namespace {

using engine::Vector3;

// The tolerance of 0.0005 is how far a point may lie off the simplified line and still be dropped.
TEST(StrokeGeometryTest, SimplificationKeepsEndsAndCornersOnly) {
    std::vector<Vector3> line;
    for (int i = 0; i <= 10; ++i) {
        line.push_back({0.01f * static_cast<float>(i), 0.0f, 0.0f});
    }
    EXPECT_EQ(SimplifyStroke(line, 0.0005f), (std::vector<Vector3>{line.front(), line.back()}))
        << "collinear points collapse";
    // Turns off at a right angle from the last point, so line[10], until now an end, becomes a
    // corner.
    line.push_back({0.1f, 0.05f, 0.0f});
    EXPECT_EQ(SimplifyStroke(line, 0.0005f),
              (std::vector<Vector3>{line.front(), line[10], line.back()}))
        << "the corner stays";
    // The middle point lies 0.0004 off the line between the ends, just inside the tolerance, and
    // is dropped.
    const std::vector<Vector3> nearlyStraight = {{0, 0, 0}, {0.5f, 0.0004f, 0}, {1, 0, 0}};
    EXPECT_EQ(SimplifyStroke(nearlyStraight, 0.0005f).size(), 2u);
}

TEST(StrokeGeometryTest, AZigzagAsLongAsAStrokeMayBeKeepsEveryCorner) {
    // Every point a corner, the worst case of the split, at a stroke's point cap.
    std::vector<Vector3> zigzag;
    // Each swing of 0.01 is twenty times the tolerance, so no point can go.
    for (int i = 0; i < 8192; ++i) {
        zigzag.push_back({0.001f * static_cast<float>(i), (i % 2) * 0.01f, 0.0f});
    }
    EXPECT_EQ(SimplifyStroke(zigzag, 0.0005f).size(), zigzag.size());
}

// Expected is the whole size of the result: the points given plus those inserted.
struct SmoothCase {
    const char* Name;
    std::vector<Vector3> Points;
    float Segment;
    std::size_t Expected;
};

TEST(StrokeGeometryTest, SmoothingInsertsNMinusOnePointsPerLongSegment) {
    const float inf = std::numeric_limits<float>::infinity();
    // A segment of length L gets floor(L / s) - 1 points: 0.019 at 0.01 gives 1 - 1 = 0, and
    // 0.1001 gives 10 - 1 = 9. Lengths such as 0.0201 sit just above a multiple so that rounding
    // cannot tip them below it.
    const SmoothCase cases[] = {
        {"shorter than twice s keeps its ends", {{0, 0, 0}, {0.019f, 0, 0}}, 0.01f, 2},
        {"exactly 2s gets one", {{0, 0, 0}, {0.0201f, 0, 0}}, 0.01f, 3},
        {"0.1 long at 0.01 gets 9", {{0, 0, 0}, {0.1001f, 0, 0}}, 0.01f, 11},
        {"two segments", {{0, 0, 0}, {0.05f, 0, 0}, {0.05f, 0.0301f, 0}}, 0.01f, 3 + 4 + 2},
        {"s = 0 leaves the points", {{0, 0, 0}, {1, 0, 0}}, 0.0f, 2},
        {"negative s leaves the points", {{0, 0, 0}, {1, 0, 0}}, -0.01f, 2},
        {"s not a number leaves the points", {{0, 0, 0}, {1, 0, 0}}, std::nanf(""), 2},
        {"a far point is capped per segment", {{0, 0, 0}, {1.0e9f, 0, 0}}, 0.01f, 2 + 256},
        {"an infinite point gets nothing", {{0, 0, 0}, {inf, 0, 0}}, 0.01f, 2},
        {"one point", {{1, 2, 3}}, 0.01f, 1},
    };
    for (const SmoothCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<Vector3> smoothed = SmoothStroke(c.Points, c.Segment);
        EXPECT_EQ(smoothed.size(), c.Expected);
        EXPECT_EQ(smoothed.front(), c.Points.front());
    }
    // 999 segments of length 1 would take 99 points each, about 98,900 in all. That is under the
    // cap per segment, so MaxPoints is what stops it: 1000 own points and 4000 inserted.
    std::vector<Vector3> many(1000, Vector3(0.0f));
    for (std::size_t i = 0; i < many.size(); ++i) {
        many[i].x = static_cast<float>(i);
    }
    EXPECT_EQ(SmoothStroke(many, 0.01f, {.MaxPerSegment = 256, .MaxPoints = 5000}).size(), 5000u)
        << "the stroke's cap holds, its own points all kept";
}

TEST(StrokeGeometryTest, EndTangentsAreTheSlopeToTheOnlyNeighbour) {
    // Two points: the curve is the straight segment, evenly spaced.
    std::vector<Vector3> two = SmoothStroke({{0, 0, 0}, {0.04f, 0, 0}}, 0.01f);
    ASSERT_EQ(two.size(), 5u);
    for (std::size_t i = 0; i < two.size(); ++i) {
        EXPECT_NEAR(two[i].x, 0.01f * static_cast<float>(i), 1e-6f);
        EXPECT_FLOAT_EQ(two[i].y, 0.0f);
    }
    // Three points: the first segment starts along p1 - p0 and bends toward
    // the inner point's Catmull-Rom tangent (p2 - p0) / 2.
    std::vector<Vector3> bend = SmoothStroke({{0, 0, 0}, {0.02f, 0, 0}, {0.02f, 0.02f, 0}}, 0.01f);
    // Each segment is 2s long and gets one point, so bend[1] is the first segment at t = 0.5.
    ASSERT_EQ(bend.size(), 5u);
    // Hermite at t = 0.5: (p0 + p1) / 2 + (m0 - m1) / 8, m0 = (0.02, 0), m1 = (0.01, 0.01).
    EXPECT_NEAR(bend[1].x, 0.01f + (0.02f - 0.01f) / 8.0f, 1e-6f);
    // Comes to -0.00125: the curve dips slightly below the first segment before it turns upward.
    EXPECT_NEAR(bend[1].y, (0.0f - 0.01f) / 8.0f, 1e-6f);
}

}  // namespace
}  // namespace vellumbra
