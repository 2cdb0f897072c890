/*
 * Checks the mean, percentile and summary text of frame times, which go in as seconds and are
 * printed in milliseconds; with no frames both figures are 0.
 */
#include "app/frame_stats.hpp"

#include <gtest/gtest.h>

namespace vellumbra::app {
namespace {

TEST(FrameStatsTest, MeanAndNearestRankPercentile) {
    FrameStats stats;
    EXPECT_EQ(stats.Mean(), 0.0);
    EXPECT_EQ(stats.Percentile(0.99), 0.0);
    // 1..100 ms in a shuffled order: p99 is the 99th smallest, p50 the 50th.
    for (int i = 0; i < 100; ++i) {
        // 37 shares no factor with 100, so each value from 1 to 100 occurs once.
        stats.Add(static_cast<double>((i * 37) % 100 + 1) / 1000.0);
    }
    EXPECT_DOUBLE_EQ(stats.Mean(), 0.0505);
    EXPECT_DOUBLE_EQ(stats.Percentile(0.99), 0.099);
    EXPECT_DOUBLE_EQ(stats.Percentile(0.5), 0.050);
    EXPECT_DOUBLE_EQ(stats.Percentile(1.0), 0.100);
    EXPECT_DOUBLE_EQ(stats.Percentile(0.001), 0.001);
    EXPECT_EQ(stats.Summary(), "100 frames: mean 50.500 ms, p99 99.000 ms");
}

TEST(FrameStatsTest, OneSlowFrameInAFewIsThePercentile) {
    FrameStats stats;
    for (double seconds : {0.010, 0.010, 0.050}) {
        stats.Add(seconds);
    }
    // The rank rounds up: 0.99 * 3 = 2.97 gives the third smallest.
    EXPECT_DOUBLE_EQ(stats.Percentile(0.99), 0.050);
}

}  // namespace
}  // namespace vellumbra::app
