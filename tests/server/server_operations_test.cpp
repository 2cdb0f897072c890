// The server program as an operator runs it: SIGTERM drains connected
// clients, JSON log lines carry their fields and SIGHUP reopens a rotated
// log file, and the systemd unit passes systemd's own check.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>
#include <vellumbra/net/transport/enet_transport.hpp>

#include "net/room_pump.hpp"
#include "support/server_process.hpp"
#include "support/temp_folder.hpp"

namespace vellumbra::admin::testing {
namespace {

using net::testing::Device;
using ::testing::Contains;
using ::testing::HasSubstr;
using vellumbra::testing::ServerProcess;
using vellumbra::testing::TempFolder;

// Runs the built server as a child process and drives it from outside with signals, command line
// options and ENet clients living in the test. The fixture owns the process, the clients and a
// temporary folder. Its RunUntil loop services the clients while it waits, so a test goes from
// starting the server to Add, Enter, a signal, and then checks on client logs, server output or
// log files. Times come from a steady clock, so they mean something as differences and not as
// dates. The last test needs no running server and hands an edited copy of the unit file to
// systemd-analyze.
std::int64_t WallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A file that does not exist yet reads as an empty string, so callers can poll a path before the
// server has created it.
std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Members are destroyed in reverse order: first the clients, then the server, and last the folder
// that may hold its log.
class ServerOperationsTest : public ::testing::Test {
protected:
    Device& Add(const std::string& name, std::uint16_t port) {
        net::ClientSettings settings;
        settings.GameVersion = "1.0";
        Devices.push_back(
            std::make_unique<Device>(name, settings, net::CreateEnetClientLink("127.0.0.1", port)));
        // The reference stays valid when later calls grow the vector, because the vector holds
        // pointers and the devices themselves do not move.
        return *Devices.back();
    }
    // Polls about once a millisecond and returns false at the timeout. The clients are serviced by
    // this loop, so a wait for something a client should see has to go through it. With no devices
    // added it is a plain poll.
    bool RunUntil(const std::function<bool()>& condition, int timeoutMs = 5000) {
        for (std::int64_t end = WallMs() + timeoutMs; WallMs() < end;) {
            for (auto& d : Devices) {
                d->Client.Deliver(WallMs());
                d->Client.Flush(WallMs());
            }
            if (condition()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    bool Enter(Device& d, const std::string& room, bool create) {
        d.Client.SetNickname(d.Name + "_000");
        // The room request waits until the state is Connected, as Connect returning Ok is not yet
        // a finished connection.
        if (!d.Client.Connect(WallMs()).IsOk() ||
            !RunUntil([&] { return d.Client.State() == net::ClientState::Connected; })) {
            return false;
        }
        (void)(create ? d.Client.CreateRoom(room, {}) : d.Client.JoinRoom(room));
        // The result of the room request is dropped above, so a refused request shows up here as a
        // timeout and a false return.
        return RunUntil([&] { return d.Client.IsInRoom(); });
    }

    TempFolder Folder{"vellumbra-ops"};
    ServerProcess Server;
    std::vector<std::unique_ptr<Device>> Devices;
};

// Bob joins the room alice created, so both are connected and in a room when the signal arrives.
TEST_F(ServerOperationsTest, SigtermTellsConnectedClientsAndExitsWithinTheDrainTime) {
    std::uint16_t port = Server.StartOnLoopback({"--drain-seconds", "4"});
    ASSERT_NE(port, 0) << Server.Error << Server.Output;
    Device& alice = Add("alice", port);
    Device& bob = Add("bob", port);
    ASSERT_TRUE(Enter(alice, "Exit", true));
    ASSERT_TRUE(Enter(bob, "Exit", false));

    std::int64_t signalled = WallMs();
    Server.Signal(SIGTERM);
    // The default wait of 5000 ms is longer than the 4 second drain, and it keeps the clients
    // serviced so that they can receive the disconnect.
    ASSERT_TRUE(RunUntil([&] { return !alice.Client.IsConnected() && !bob.Client.IsConnected(); }));
    EXPECT_THAT(alice.TakeLog("disconnected"), Contains("disconnected ServerShutdown"));
    EXPECT_THAT(bob.TakeLog("disconnected"), Contains("disconnected ServerShutdown"));
    EXPECT_EQ(Server.Stop(6000), 0) << Server.Error << Server.Output;
    // Measured from just before the signal: 4 seconds of drain leave 2 seconds for everything
    // else.
    EXPECT_LT(WallMs() - signalled, 6000);
    EXPECT_THAT(Server.Output, HasSubstr("draining"));
    EXPECT_THAT(Server.Output, HasSubstr("(server shutting down)"));
    EXPECT_THAT(Server.Output, HasSubstr("stopped"));
}

// Every line of the file parsed as JSON; a failure names a line that is not.
std::vector<nlohmann::json> JsonLines(const std::filesystem::path& path) {
    std::vector<nlohmann::json> lines;
    std::istringstream text(ReadAll(path));
    for (std::string line; std::getline(text, line);) {
        // With exceptions turned off, a bad line gives a discarded value, which the next check
        // reports together with the line's text.
        auto parsed = nlohmann::json::parse(line, nullptr, false);
        EXPECT_FALSE(parsed.is_discarded()) << "not JSON: " << line;
        EXPECT_TRUE(parsed.contains("time") && parsed.contains("level") &&
                    parsed.contains("message"))
            << line;
        lines.push_back(parsed);
    }
    return lines;
}

// Keeps the order of the file, so index 0 is the earliest event of that name. Lines without an
// event field count as having an empty one and are passed over.
std::vector<nlohmann::json> Events(const std::vector<nlohmann::json>& lines, const char* event) {
    std::vector<nlohmann::json> out;
    for (const auto& line : lines) {
        if (line.value("event", "") == event) {
            out.push_back(line);
        }
    }
    return out;
}

TEST_F(ServerOperationsTest, JsonLinesCarryEventFieldsAndSighupReopensARotatedFile) {
    std::filesystem::path log = Folder.Path() / "server.log";
    // Port 0 lets the system choose a free port, so the test has to learn the number from the log
    // file.
    ASSERT_TRUE(Server.Start({"--bind", "127.0.0.1", "--port", "0", "--admin-port", "-1",
                              "--log-format", "json", "--log-file", log.string()}));
    ASSERT_TRUE(RunUntil([&] { return ReadAll(log).find("listening on") != std::string::npos; }));
    std::string text = ReadAll(log);
    std::size_t at = text.find("listening on 127.0.0.1:") + 23;
    auto port = static_cast<std::uint16_t>(std::stoi(text.substr(at)));
    Device& alice = Add("alice", port);
    Device& bob = Add("bob", port);
    ASSERT_TRUE(Enter(alice, "Json Room", true));
    ASSERT_TRUE(bob.Client.Connect(WallMs()).IsOk());
    ASSERT_TRUE(RunUntil([&] { return bob.Client.State() == net::ClientState::Connected; }));
    // The call succeeds although there is no such room; the refusal comes back from the server
    // later, as the "join failed" entry awaited next.
    ASSERT_TRUE(bob.Client.JoinRoom("Nowhere").IsOk());
    ASSERT_TRUE(RunUntil([&] { return !bob.TakeLog("join failed").empty(); }));

    // A rotation moves the file away; the server writes on into it until told.
    std::filesystem::path rotated = Folder.Path() / "server.log.1";
    std::filesystem::rename(log, rotated);
    Server.Signal(SIGHUP);
    // The text is looked for at the old path, which the rename left empty, so finding it shows
    // that a new file was opened there.
    ASSERT_TRUE(
        RunUntil([&] { return ReadAll(log).find("log file reopened") != std::string::npos; }));
    // Leaving after the reopen puts the leave event in the new file, while the connects, the join
    // and the refusal are in the rotated one.
    ASSERT_TRUE(alice.Client.LeaveRoom(false).IsOk());
    ASSERT_TRUE(RunUntil([&] { return ReadAll(log).find("left room") != std::string::npos; }));

    std::vector<nlohmann::json> before = JsonLines(rotated);
    auto connects = Events(before, "connect");
    // One connect for each client. Alice was connected before bob began, so the first is hers,
    // which the connection comparison below relies on.
    ASSERT_EQ(connects.size(), 2U);
    EXPECT_THAT(connects[0]["address"].get<std::string>(), HasSubstr("127.0.0.1:"));
    auto joins = Events(before, "join");
    // Alice's creation of the room is logged as a join; bob's failed attempt appears under refusal
    // instead.
    ASSERT_EQ(joins.size(), 1U);
    EXPECT_EQ(joins[0]["room"], "Json Room");
    EXPECT_EQ(joins[0]["peer"], 1);
    EXPECT_EQ(joins[0]["connection"], connects[0]["connection"]);
    EXPECT_EQ(joins[0]["level"], "info");
    auto refusals = Events(before, "refusal");
    ASSERT_EQ(refusals.size(), 1U);
    EXPECT_EQ(refusals[0]["request"], "JoinRoom");
    EXPECT_EQ(refusals[0]["reason"], "No room named 'Nowhere'.");
    EXPECT_EQ(refusals[0]["level"], "warning");

    std::vector<nlohmann::json> after = JsonLines(log);
    auto leaves = Events(after, "leave");
    ASSERT_EQ(leaves.size(), 1U);
    EXPECT_EQ(leaves[0]["room"], "Json Room");
    EXPECT_EQ(leaves[0]["inactive"], false);
    // The earlier join must not turn up here, which shows the new file started fresh.
    EXPECT_TRUE(Events(after, "join").empty());
    Server.Signal(SIGTERM);
    EXPECT_EQ(Server.Stop(6000), 0);
}

TEST(SystemdUnit, PassesSystemdAnalyzeVerify) {
    if (std::system("command -v systemd-analyze >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "systemd-analyze is not installed";
    }
    std::filesystem::path binary = vellumbra::testing::ServerBinary();
    ASSERT_FALSE(binary.empty());
    std::filesystem::path unit =
        std::filesystem::path(VELLUMBRA_SOURCE_DIR) / "scripts" / "vellumbra-server.service";
    std::string text = ReadAll(unit);
    // A fatal check, because the replacement below uses the position found without testing it.
    ASSERT_THAT(text, HasSubstr("ExecStart=/usr/local/bin/vellumbra-server "));
    // The check wants the program to exist; the built one stands in for the
    // installed one.
    text.replace(text.find("ExecStart=/usr/local/bin/vellumbra-server") + 10, 31, binary.string());
    TempFolder folder{"vellumbra-unit"};
    std::filesystem::path copy = folder.Path() / "vellumbra-server.service";
    // The unnamed stream is closed at the end of this statement, so the copy is complete on disk
    // before the command reads it.
    std::ofstream(copy) << text;
    std::string command = "systemd-analyze verify " + copy.string() + " 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    // Reads to the end before pclose, so the command can write all its output and finish by
    // itself.
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        output += buffer;
    }
    EXPECT_EQ(pclose(pipe), 0) << output;
    // Standard error is merged into the output, so a mere warning fails the test even when the
    // exit status is 0.
    EXPECT_EQ(output, "");
}

}  // namespace
}  // namespace vellumbra::admin::testing
