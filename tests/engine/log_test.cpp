/*
 * Checks that a LogCapture attached to a Log records the lines written through that Log while the
 * capture lives, with level, text and order intact. The tests build a Log, attach one or more
 * captures to it, write lines and read them back, either as whole lists or by asking for a single
 * line. The last test writes from several threads and joins them before it reads.
 */
#include "vellumbra/engine/log.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

namespace vellumbra::engine {

// Found by argument-dependent lookup, so it lives in the engine's namespace.
void PrintTo(const LogCapture::Line& line, std::ostream* out) {
    *out << static_cast<int>(line.Level) << ":" << line.Text;
}

namespace {

using Line = LogCapture::Line;

TEST(LogTest, CaptureRecordsLinesAndLevelsInOrderExactlyAsWritten) {
    Log log("device-a", false);
    LogCapture capture(log);
    log.Info("joined room");
    log.Warning("ping {} ms from {}", 250, "peer 2");
    log.Error(std::string("left: timeout"));
    log.Info("braces {} stay when there are no arguments");
    log.Write(LogLevel::Warning, "");

    EXPECT_EQ(capture.Lines(), (std::vector<Line>{
                                   {LogLevel::Info, "joined room"},
                                   {LogLevel::Warning, "ping 250 ms from peer 2"},
                                   {LogLevel::Error, "left: timeout"},
                                   {LogLevel::Info, "braces {} stay when there are no arguments"},
                                   {LogLevel::Warning, ""},
                               }));
    EXPECT_EQ(capture.Texts().front(), "joined room");
    EXPECT_TRUE(capture.Contains("left: timeout"));
    EXPECT_FALSE(capture.Contains("left")) << "Contains matches whole lines only";
    EXPECT_TRUE(capture.ContainsAt(LogLevel::Error, "left: timeout"));
    EXPECT_FALSE(capture.ContainsAt(LogLevel::Info, "left: timeout"));

    capture.Clear();
    log.Info("after clear");
    EXPECT_EQ(capture.Texts(), std::vector<std::string>{"after clear"});
}

TEST(LogTest, LogsWithTheSameNameDoNotSeeEachOthersLines) {
    Log first("device", false);
    Log second("device", false);
    // Both logs are named "device", so each capture has to be tied to its Log object and not to
    // the name.
    LogCapture firstCapture(first);
    LogCapture secondCapture(second);
    first.Info("from first");
    second.Error("from second");
    EXPECT_EQ(firstCapture.Texts(), std::vector<std::string>{"from first"});
    EXPECT_EQ(secondCapture.Texts(), std::vector<std::string>{"from second"});
    EXPECT_EQ(first.Name(), "device");
}

TEST(LogTest, CaptureSeesOnlyLinesWhileAttached) {
    Log log("device", false);
    log.Info("before");
    LogCapture outer(log);
    {
        // The inner capture ends with this block, and its removal must leave the outer one
        // attached. The line "before" was written with no capture present and must not turn up
        // later.
        LogCapture inner(log);
        log.Info("both");
    }
    log.Info("outer only");
    EXPECT_EQ(outer.Texts(), (std::vector<std::string>{"both", "outer only"}));
}

TEST(LogTest, LinesFromSeveralThreadsAreAllRecordedWhole) {
    Log log("device", false);
    LogCapture capture(log);
    constexpr int THREADS = 4;
    constexpr int LINES = 200;
    std::vector<std::thread> writers;
    for (int t = 0; t < THREADS; ++t) {
        // The index t is captured by value because the loop changes it while writers run. The log
        // is captured by reference, which holds because the joins come before it goes out of
        // scope.
        writers.emplace_back([&log, t] {
            for (int i = 0; i < LINES; ++i) {
                log.Info("thread {} line {}", t, i);
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    auto texts = capture.Texts();
    ASSERT_EQ(texts.size(), std::size_t{THREADS * LINES});
    // Each thread's lines arrive whole and in that thread's order.
    std::vector<int> next(THREADS, 0);
    for (const auto& text : texts) {
        int thread = -1;
        int line = -1;
        ASSERT_EQ(std::sscanf(text.c_str(), "thread %d line %d", &thread, &line), 2) << text;
        ASSERT_TRUE(thread >= 0 && thread < THREADS) << text;
        // Each counter holds the line number due next from its thread, so a lost, repeated or
        // reordered line shows up here. The total of 4 * 200 = 800 alone would not reveal a swap.
        EXPECT_EQ(line, next[static_cast<std::size_t>(thread)]++) << text;
    }
}

}  // namespace
}  // namespace vellumbra::engine
