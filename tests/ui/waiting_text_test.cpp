/*
 * Checks the waiting caption, a word followed by three dots, some before the colour tag and the
 * rest inside it. Text and dot count are tested at the same times, so the two functions must
 * agree.
 */
#include "ui/waiting_text.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace vellumbra {
namespace {

// The count is the whole seconds modulo 4: 402.1 gives 402 = 4 * 100 + 2, so two dots. NaN and
// infinity have no defined conversion to an integer in C++; like negative times they must give 0.
TEST(WaitingText, VisibleDotsFollowTheWholeSecondsModuloFour) {
    struct Case {
        double seconds;
        int dots;
        const char* expected;
    };
    const Case cases[] = {
        {0.0, 0, "WAIT<color=#00000000>...</color>"},
        {0.99, 0, "WAIT<color=#00000000>...</color>"},
        {1.0, 1, "WAIT.<color=#00000000>..</color>"},
        {2.5, 2, "WAIT..<color=#00000000>.</color>"},
        {3.999, 3, "WAIT...<color=#00000000></color>"},
        {4.0, 0, "WAIT<color=#00000000>...</color>"},
        {402.1, 2, "WAIT..<color=#00000000>.</color>"},
        {-1.0, 0, "WAIT<color=#00000000>...</color>"},
        {std::numeric_limits<double>::quiet_NaN(), 0, "WAIT<color=#00000000>...</color>"},
        {std::numeric_limits<double>::infinity(), 0, "WAIT<color=#00000000>...</color>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WaitingText("WAIT", c.seconds), c.expected) << "at " << c.seconds << " s";
        EXPECT_EQ(WaitingDotCount(c.seconds), c.dots) << "at " << c.seconds << " s";
    }
}

TEST(WaitingText, KeepsTheWordAsGiven) {
    EXPECT_EQ(WaitingText("CONNECTING TO SERVERS", 1.2),
              "CONNECTING TO SERVERS.<color=#00000000>..</color>");
    EXPECT_EQ(WaitingText("", 3.0), "...<color=#00000000></color>");
}

}  // namespace
}  // namespace vellumbra
