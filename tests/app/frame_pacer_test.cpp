#include "app/frame_pacer.hpp"

#include <gtest/gtest.h>

namespace vellumbra::app {
namespace {

using std::chrono::milliseconds;
using Clock = FramePacer::Clock;

// A fake clock: time points counted from an arbitrary epoch.
Clock::time_point At(double ms) {
    return Clock::time_point(
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(ms)));
}

double Ms(Clock::time_point point) {
    return std::chrono::duration<double, std::milli>(point.time_since_epoch()).count();
}

TEST(FramePacerTest, FramesBeginOnePeriodApartWhateverTheirLength) {
    FramePacer pacer(50);  // 20 ms
    // Each row: when a frame ended, when the next may begin.
    const struct {
        double EndedAt;
        double NextAt;
    } frames[] = {
        {3.0, 3.0},    // the first frame starts the schedule
        {8.0, 23.0},   // a 5 ms frame waits out the period
        {30.0, 43.0},  // a 7 ms frame
        {70.0, 70.0},  // a slow frame (27 ms) does not wait ...
        {75.0, 90.0},  // ... and the next ones do not hurry to make up for it
        {90.0, 110.0},
    };
    for (const auto& frame : frames) {
        EXPECT_DOUBLE_EQ(Ms(pacer.NextFrameStart(At(frame.EndedAt))), frame.NextAt)
            << "frame ending at " << frame.EndedAt << " ms";
    }
}

TEST(FramePacerTest, SixtyFramesASecondOverAWholeSecond) {
    FramePacer pacer(60);
    Clock::time_point start = pacer.NextFrameStart(At(0.0));
    Clock::time_point next = start;
    for (int frame = 0; frame < 60; ++frame) {
        // Every frame takes 2 ms of work.
        next = pacer.NextFrameStart(next + milliseconds(2));
    }
    EXPECT_NEAR(Ms(next) - Ms(start), 1000.0, 0.001);
}

TEST(FramePacerTest, UnlimitedNeverWaitsAndANewLimitStartsAFreshSchedule) {
    FramePacer pacer(0);
    EXPECT_EQ(pacer.NextFrameStart(At(5.0)), At(5.0));
    EXPECT_EQ(pacer.NextFrameStart(At(6.0)), At(6.0));

    pacer.SetLimit(100);  // 10 ms
    EXPECT_EQ(pacer.NextFrameStart(At(7.0)), At(7.0));
    EXPECT_DOUBLE_EQ(Ms(pacer.NextFrameStart(At(8.0))), 17.0);
    pacer.SetLimit(100);  // the same limit keeps the schedule
    EXPECT_DOUBLE_EQ(Ms(pacer.NextFrameStart(At(18.0))), 27.0);
    pacer.SetLimit(-5);  // below zero counts as unlimited
    EXPECT_EQ(pacer.Limit(), 0);
    EXPECT_EQ(pacer.NextFrameStart(At(19.0)), At(19.0));
}

TEST(FramePacerTest, EffectiveLimitTakesTheLowerOfUserAndDevice) {
    const struct {
        int MaxFps, DeviceFps, Expected;
    } cases[] = {
        {60, 60, 60}, {60, 30, 30}, {144, 60, 60},
        {30, 60, 30}, {0, 30, 0},  // unlimited stays unlimited: benchmarks measure the loop itself
        {60, 0, 60},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EffectiveFrameLimit(c.MaxFps, c.DeviceFps), c.Expected)
            << c.MaxFps << " and " << c.DeviceFps;
    }
}

// Frames at 60 a second over `seconds` from `from`: how many let the
// decorative motion move.
int MovesOver(DecorativeMotionPacer& pacer, double from, double seconds) {
    int moves = 0;
    for (int frame = 0; frame < static_cast<int>(seconds * 60.0); ++frame) {
        moves += pacer.MayMove(from + frame / 60.0) ? 1 : 0;
    }
    return moves;
}

TEST(DecorativeMotionPacerTest, IdleUserSeesAFewMovesASecondAndInputWakesItAtOnce) {
    DecorativeMotionPacer pacer;
    pacer.SetEnabled(true);
    // Active at the start: every frame moves.
    EXPECT_EQ(MovesOver(pacer, 0.0, 2.0), 120);
    // Idle from 3 s on: the idle rate, a move every half second.
    EXPECT_TRUE(pacer.IsIdle(3.5));
    const int idleMoves = MovesOver(pacer, 4.0, 10.0);
    EXPECT_NEAR(idleMoves, 10.0 * DecorativeMotionPacer::IDLE_UPDATES_PER_SECOND, 1.0);
    // Input wakes it in the very next frame, and it stays awake a while.
    pacer.NoteInput(14.01);
    EXPECT_FALSE(pacer.IsIdle(14.02));
    EXPECT_EQ(MovesOver(pacer, 14.02, 1.0), 60);
}

TEST(DecorativeMotionPacerTest, DisabledOrClockGoneBackMovesEveryFrame) {
    DecorativeMotionPacer disabled;
    EXPECT_EQ(MovesOver(disabled, 100.0, 2.0), 120);

    DecorativeMotionPacer pacer;
    pacer.SetEnabled(true);
    EXPECT_TRUE(pacer.MayMove(50.0));
    EXPECT_FALSE(pacer.MayMove(50.1));
    EXPECT_TRUE(pacer.MayMove(4.0));  // a new run's clock: the schedule restarts
}

}  // namespace
}  // namespace vellumbra::app
