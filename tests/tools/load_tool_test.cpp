// The load tool against the real server on 127.0.0.1: its bots spread over
// several processes must add up to the same figures as in one.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "support/server_process.hpp"

namespace vellumbra::testing {
namespace {

// The summary line's key=value fields.
std::map<std::string, std::string> SummaryOf(const std::string& output) {
    std::map<std::string, std::string> fields;
    auto at = output.rfind("summary:");
    if (at == std::string::npos) {
        return fields;
    }
    std::istringstream line(output.substr(at, output.find('\n', at) - at));
    for (std::string field; line >> field;) {
        if (auto eq = field.find('='); eq != std::string::npos) {
            fields[field.substr(0, eq)] = field.substr(eq + 1);
        }
    }
    return fields;
}

std::string RunTool(const std::string& args) {
    std::string output;
    std::string command = fmt::format("{} {} 2>&1", VELLUMBRA_LOAD_BINARY, args);
    FILE* tool = popen(command.c_str(), "r");
    if (!tool) {
        return output;
    }
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof(buffer), tool)) > 0;) {
        output.append(buffer, got);
    }
    pclose(tool);
    return output;
}

class LoadToolTest : public ::testing::TestWithParam<int> {};

TEST_P(LoadToolTest, BotsOverProcessesAreCountedOnceEach) {
    ServerProcess server;
    std::uint16_t port = server.StartOnLoopback(
        {"--max-peers-per-address", "64", "--admin-port", "-1", "--drain-seconds", "0"});
    ASSERT_NE(port, 0) << server.Error << server.Output;
    // Three rooms of eight: each pose reaches the seven others.
    std::string output = RunTool(fmt::format(
        "--server 127.0.0.1:{} --clients 24 --rooms 3 --seconds 2 --threads 2 --processes {}", port,
        GetParam()));
    auto summary = SummaryOf(output);
    ASSERT_FALSE(summary.empty()) << output;
    EXPECT_EQ(summary["ready"], "24") << output;
    EXPECT_EQ(summary["lost"], "0") << output;
    double offered = std::stod(summary["offered/s"]);
    double delivered = std::stod(summary["delivered/s"]);
    // 24 bots at 10 Hz; a receipt in flight at either end of the window may
    // fall outside it.
    EXPECT_NEAR(offered, 240.0, 24.0) << output;
    EXPECT_NEAR(delivered / offered, 7.0, 0.5) << output;
    EXPECT_NE(output.find(fmt::format("load tool: {} process(es) of 2 threads", GetParam())),
              std::string::npos)
        << output;
    server.Stop(5000);
}

INSTANTIATE_TEST_SUITE_P(Processes, LoadToolTest, ::testing::Values(1, 3));

}  // namespace
}  // namespace vellumbra::testing
