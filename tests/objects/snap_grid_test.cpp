// The grid search of the snap volumes: windows, distance rule, tie-break and
// the refusals of grids that cannot be searched.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "objects/snap_volume.hpp"
#include "support/test_device.hpp"

namespace vellumbra {
namespace {

using engine::Vector3;

// Checks the search for the grid point nearest to a given point, and the separate listing of grid
// points for drawing. Grid builds the SnapGrid that both take from plain numbers, writing the
// scale to the pose and to LocalScale alike so that the two agree. A table of cases runs through
// one parameterised test that compares the point found. The tests after it read the log instead:
// the search writes a line for each candidate it examines, so counting lines measures the window,
// and a refused grid leaves a single warning.
SnapGrid Grid(GridType type, float step, Vector3 box, Vector3 position = Vector3(0.0f),
              engine::Quaternion rotation = engine::math::Identity(), Vector3 scale = Vector3(1.0f),
              std::int32_t planeOffset = 0) {
    SnapGrid grid;
    grid.VolumePose = engine::Pose{position, rotation, scale};
    grid.LocalScale = scale;
    grid.BoxSize = box;
    grid.GridSize = step;
    grid.Type = type;
    grid.PlaneOffset = planeOffset;
    return grid;
}

struct SearchCase {
    // Also becomes the test's name in the suite, so it has to be unique and made of letters,
    // digits and underscores only.
    const char* Name;
    SnapGrid Grid;
    Vector3 Point;
    std::optional<Vector3> Expected;
};

class SnapGridSearchTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(SnapGridSearchTest, FindsTheNearestPointInItsWindow) {
    testing::TestDevice device;
    const SearchCase& c = GetParam();
    const std::optional<Vector3> found =
        FindClosestGridPoint(c.Grid, c.Point, {}, device->GetLog());
    // An assertion, because the lines below read Expected through the pointer operator. When both
    // are empty the case has passed and there is nothing to compare.
    ASSERT_EQ(found.has_value(), c.Expected.has_value());
    if (found) {
        EXPECT_NEAR(found->x, c.Expected->x, 1e-5f);
        EXPECT_NEAR(found->y, c.Expected->y, 1e-5f);
        EXPECT_NEAR(found->z, c.Expected->z, 1e-5f);
    }
}

const Vector3 BOX4(0.4f);  // hx = hy = hz = 2 at a step of 0.1
const Vector3 BOX1(1.0f);  // hx = hy = hz = 2 at a step of 0.25

INSTANTIATE_TEST_SUITE_P(
    Cases, SnapGridSearchTest,
    ::testing::Values(SearchCase{"VolumeNearest",
                                 Grid(GridType::volume, 0.1f, BOX4),
                                 {0.13f, -0.08f, 0.02f},
                                 Vector3(0.1f, -0.1f, 0.0f)},
                      // Halfway between two points the first examined (lower i) wins; 0.5
                      // rounds to the even 0, 1.5 to 2. Steps of 0.25 keep the ties exact.
                      SearchCase{"TieGoesToTheLowerI",
                                 Grid(GridType::volume, 0.25f, BOX1),
                                 {0.125f, 0.0f, 0.0f},
                                 Vector3(0.0f)},
                      SearchCase{"TieAtTheWindowsEdge",
                                 Grid(GridType::volume, 0.25f, BOX1),
                                 {0.375f, 0.0f, 0.0f},
                                 Vector3(0.25f, 0.0f, 0.0f)},
                      SearchCase{"TieGoesToTheLowerJThenK",
                                 Grid(GridType::volume, 0.25f, BOX1),
                                 {0.0f, -0.125f, 0.125f},
                                 Vector3(0.0f, -0.25f, 0.0f)},
                      // A box 0.04 wide has hx = 0: only i = 0, and only while ci is -1..1.
                      SearchCase{"ZeroHalfExtentKeepsI0",
                                 Grid(GridType::volume, 0.1f, {0.04f, 0.4f, 0.4f}),
                                 {0.12f, 0.0f, 0.0f},
                                 Vector3(0.0f)},
                      SearchCase{"ZeroHalfExtentTwoStepsOutIsEmpty",
                                 Grid(GridType::volume, 0.1f, {0.04f, 0.4f, 0.4f}),
                                 {0.2f, 0.0f, 0.0f},
                                 std::nullopt},
                      SearchCase{"TwoBeyondTheLastIndexIsEmpty",
                                 Grid(GridType::volume, 0.1f, BOX4),
                                 {0.0f, 0.0f, -0.4f},
                                 std::nullopt},
                      SearchCase{"OneBeyondTheLastIndexTakesTheEdge",
                                 Grid(GridType::volume, 0.1f, BOX4),
                                 {0.0f, 0.31f, 0.0f},
                                 Vector3(0.0f, 0.2f, 0.0f)},
                      // Points 1 unit away or more never count.
                      SearchCase{"NothingWithinOneUnit",
                                 Grid(GridType::volume, 2.0f, Vector3(4.0f)),
                                 {1.0f, 0.0f, 0.0f},
                                 std::nullopt},
                      // Turned a quarter about Y and scaled 2: the spacing stays the grid
                      // step along the unit axes.
                      SearchCase{"TurnedAndScaledVolume",
                                 Grid(GridType::volume, 0.1f, BOX4, {1.0f, 0.0f, 0.0f},
                                      engine::math::Euler(0.0f, 90.0f, 0.0f), Vector3(2.0f)),
                                 {1.0f, 0.0f, -0.11f},
                                 Vector3(1.0f, 0.0f, -0.1f)},
                      // Plane points sit on odd half steps: cell centres, lifted by the offset.
                      SearchCase{"PlaneCellCentre",
                                 Grid(GridType::plane, 0.1f, {0.6f, 0.1f, 0.6f}, Vector3(0.0f),
                                      engine::math::Identity(), Vector3(1.0f), 1),
                                 {0.02f, 0.0f, 0.07f},
                                 Vector3(0.05f, 0.05f, 0.05f)},
                      SearchCase{"PlaneOffsetDownwards",
                                 Grid(GridType::plane, 0.1f, {0.6f, 0.1f, 0.6f}, {0.0f, 1.0f, 0.0f},
                                      engine::math::Identity(), Vector3(1.0f), -3),
                                 {-0.26f, 0.8f, 0.0f},
                                 Vector3(-0.25f, 0.85f, -0.05f)},
                      // hx = 7: the window around 2·ci reaches the outermost cells.
                      SearchCase{"LargePlaneOuterCell",
                                 Grid(GridType::plane, 0.1f, {1.4f, 0.1f, 1.4f}),
                                 {0.64f, 0.0f, -0.64f},
                                 Vector3(0.65f, 0.0f, -0.65f)},
                      SearchCase{"LargePlaneBeyondItsEdgeTakesTheEdgeCell",
                                 Grid(GridType::plane, 0.1f, {1.4f, 0.1f, 1.4f}),
                                 {0.8f, 0.0f, 0.0f},
                                 Vector3(0.65f, 0.0f, -0.05f)}),
    [](const ::testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.Name); });

// Counts the lines that start with prefix; rfind with position 0 tries no other place. "Checking"
// therefore matches the volume's "Checking: " lines too, which is why the capture is cleared
// between searches.
int CountLines(const engine::LogCapture& capture, const std::string& prefix) {
    const auto texts = capture.Texts();
    return static_cast<int>(std::count_if(
        texts.begin(), texts.end(), [&](const std::string& t) { return t.rfind(prefix, 0) == 0; }));
}

TEST(SnapGridTest, WindowsExamineAtMost27And25PointsWhateverTheGridsSize) {
    testing::TestDevice device;
    engine::LogCapture capture(device->GetLog());
    // The point's indices are 3, 0 and -2, so the windows are 2..4, -1..1 and -3..-1: three values
    // each way, 27 in all. A box of 10 has a half extent of 50 steps, so nothing is cut off.
    FindClosestGridPoint(Grid(GridType::volume, 0.1f, Vector3(10.0f)), {0.31f, 0.0f, -0.2f}, {},
                         device->GetLog());
    EXPECT_EQ(CountLines(capture, "Checking: "), 27);
    EXPECT_EQ(capture.Texts().front(), "Checking: 2, -1, -3") << "i, then j, then k ascending";
    capture.Clear();
    // For the same point 2ci is 6 and -4. The odd values are 3, 5, 7, 9 on one axis and -7, -5,
    // -3, -1 on the other, hence 4 * 4.
    FindClosestGridPoint(Grid(GridType::plane, 0.1f, Vector3(10.0f)), {0.31f, 0.0f, -0.2f}, {},
                         device->GetLog());
    EXPECT_EQ(CountLines(capture, "Checking"), 16)
        << "odd values of 2ci - 4 .. 2ci + 4: four each way";
    EXPECT_GE(CountLines(capture, "LowerPosition: "), 1);

    capture.Clear();
    // With a reach of 2 the windows shrink to 4..8 and -6..-2, which leaves 5, 7 and -5, -3.
    GridSearchOptions testbed{2, true};
    FindClosestGridPoint(Grid(GridType::plane, 0.1f, Vector3(10.0f)), {0.31f, 0.0f, -0.2f}, testbed,
                         device->GetLog());
    EXPECT_EQ(CountLines(capture, "Checking"), 4) << "the testbed's window of +-2 half steps";
}

TEST(SnapGridTest, GridsThatCannotBeSearchedNeverSnapAndSaySo) {
    testing::TestDevice device;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* Name;
        SnapGrid Grid;
        Vector3 Point;
    };
    // Each entry has one fault. The index case keeps a box that fits, 200000 steps to a side's
    // half, but its point lies 1e5 / 1e-6 = 1e11 steps out, past the 2^31 or so of a 32-bit index.
    // In the huge box the half extent itself is 5e11.
    const Case cases[] = {
        {"zero step", Grid(GridType::volume, 0.0f, BOX4), Vector3(0.0f)},
        {"negative step", Grid(GridType::plane, -0.1f, BOX4), Vector3(0.0f)},
        {"NaN step", Grid(GridType::volume, nan, BOX4), Vector3(0.0f)},
        {"infinite step", Grid(GridType::volume, inf, BOX4), Vector3(0.0f)},
        {"zero scale",
         Grid(GridType::volume, 0.1f, BOX4, Vector3(0.0f), engine::math::Identity(),
              {1.0f, 0.0f, 1.0f}),
         Vector3(0.0f)},
        {"index beyond 32 bits", Grid(GridType::volume, 1e-6f, BOX4), {1e5f, 0.0f, 0.0f}},
        {"huge box", Grid(GridType::plane, 1e-6f, Vector3(1e6f)), Vector3(0.0f)},
        {"NaN point", Grid(GridType::volume, 0.1f, BOX4), {nan, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        engine::LogCapture capture(device->GetLog());
        EXPECT_FALSE(FindClosestGridPoint(c.Grid, c.Point, {}, device->GetLog())) << c.Name;
        const auto lines = capture.Lines();
        // Exactly one line also shows that the refusal comes before the search, which would have
        // logged the candidates it examined.
        ASSERT_EQ(lines.size(), 1u) << c.Name;
        EXPECT_EQ(lines[0].Level, engine::LogLevel::Warning) << c.Name;
        EXPECT_NE(lines[0].Text.find("nothing snaps"), std::string::npos) << lines[0].Text;
    }
}

TEST(SnapGridTest, DrawnGridUsesFlooredHalfExtents) {
    // 0.5 / 0.1 / 2 = 2.5 half steps: the search rounds to 2, drawing floors to 2;
    // 0.7 -> 3.5: the search's 4 against drawing's 3.
    const auto points =
        GridPointsForDrawing(Grid(GridType::volume, 0.1f, {0.5f, 0.7f, 0.1f}), 10000);
    // A half extent h gives 2h + 1 indices: 2, 3 and 0 become 5, 7 and 1.
    EXPECT_EQ(points.size(), 5u * 7u * 1u);
    // 0.61 / 0.1 / 2 = 3.05 floors to 3, with a margin against rounding error that 0.6 would not
    // have. That leaves the odd half steps -5 to 5, six each way, in a single layer.
    const auto plane =
        GridPointsForDrawing(Grid(GridType::plane, 0.1f, {0.61f, 0.1f, 0.61f}), 10000);
    EXPECT_EQ(plane.size(), 36u);
    // Uncut, this grid would have about 10001 points along each axis, so the limit passed in
    // decides the size of the result.
    EXPECT_EQ(GridPointsForDrawing(Grid(GridType::volume, 0.001f, Vector3(10.0f)), 100).size(),
              100u);
}

}  // namespace
}  // namespace vellumbra
