// The dashboard in headless Chromium against a server carrying 64 load
// bots: the page loads, fills its rooms table from the JSON, and is
// photographed for the README. Skipped when Chromium is not installed.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <thread>

#include "admin_fixture.hpp"
#include "support/server_process.hpp"
#include "support/temp_folder.hpp"

extern char** environ;

namespace vellumbra::admin::testing {
namespace {

using ::testing::HasSubstr;
using vellumbra::testing::ServerProcess;
using vellumbra::testing::TempFolder;

constexpr int BOTS = 64;
constexpr int ROOMS = 8;

std::string Chromium() {
    for (const char* name : {"chromium", "chromium-browser"}) {
        std::string probe = std::string("command -v ") + name + " >/dev/null 2>&1";
        if (std::system(probe.c_str()) == 0) {
            return name;
        }
    }
    return {};
}

// Runs a command and returns its standard output.
std::string Output(const std::string& command) {
    std::string out;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return out;
    }
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, got);
    }
    pclose(pipe);
    return out;
}

// The load tool as a child process, ended with the test.
class LoadProcess {
public:
    bool Start(const std::filesystem::path& binary, std::uint16_t port) {
        std::vector<std::string> args = {binary.string(),
                                         "--server",
                                         "127.0.0.1:" + std::to_string(port),
                                         "--clients",
                                         std::to_string(BOTS),
                                         "--rooms",
                                         std::to_string(ROOMS),
                                         "--seconds",
                                         "60",
                                         "--threads",
                                         "2"};
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        int status = posix_spawn(&_pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        return status == 0;
    }
    ~LoadProcess() {
        if (_pid > 0) {
            kill(_pid, SIGKILL);
            waitpid(_pid, nullptr, 0);
        }
    }

private:
    pid_t _pid = 0;
};

TEST(Dashboard, ShowsTheRoomsOfALoadedServerInHeadlessChromium) {
    std::string chromium = Chromium();
    if (chromium.empty()) {
        GTEST_SKIP() << "chromium is not installed (scripts/bootstrap installs it); the "
                        "dashboard test needs a headless browser";
    }
    std::filesystem::path load = vellumbra::testing::ServerBinary().parent_path().parent_path() /
                                 "tools" / "load" / "vellumbra-load";
    ASSERT_TRUE(std::filesystem::exists(load)) << load;
    TempFolder folder{"vellumbra-dashboard"};
    ServerProcess server;
    std::uint16_t port = server.StartOnLoopback({"--admin-port", "0", "--max-peers-per-address",
                                                 "128", "--data-dir", folder.Path().string()});
    ASSERT_NE(port, 0) << server.Error << server.Output;
    ASSERT_TRUE(server.WaitFor("admin listening on 127.0.0.1:", 5000));
    const std::string marker = "admin listening on 127.0.0.1:";
    auto admin = static_cast<std::uint16_t>(
        std::stoi(server.Output.substr(server.Output.find(marker) + marker.size())));
    LoadProcess bots;
    ASSERT_TRUE(bots.Start(load, port));

    // Every bot in its room before the page is looked at.
    nlohmann::json rooms;
    for (int i = 0; i < 600; ++i) {
        rooms = JsonOf(Request(admin, "GET", "/api/rooms"));
        int peers = 0;
        // Until the room thread has published its first view the listener
        // answers without one; that is asked again like a partial one.
        if (!rooms.is_object()) {
            rooms = nlohmann::json::object();
        }
        for (const auto& room : rooms.value("rooms", nlohmann::json::array())) {
            peers += room["peer_count"].get<int>();
        }
        if (peers == BOTS) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(rooms["rooms"].size(), static_cast<std::size_t>(ROOMS)) << rooms.dump();

    // Virtual time lets the page run a few of its polls before the DOM is read.
    const std::string url = "http://127.0.0.1:" + std::to_string(admin) + "/#room=load-3";
    const std::string flags =
        " --headless --no-sandbox --disable-gpu --virtual-time-budget=9000 "
        "--window-size=1280,860 ";
    // A browser starved of CPU on a busy machine may give up before the page
    // has polled; it gets another go, the page no other.
    std::string dom;
    std::smatch count;
    const std::regex filled(R"re(id="room-count">(\d+)<)re");
    for (int attempt = 0; attempt < 3 && !std::regex_search(dom, count, filled); ++attempt) {
        dom = Output(chromium + flags + "--dump-dom '" + url + "' 2>&1");
    }
    ASSERT_TRUE(std::regex_search(dom, count, filled)) << dom;
    EXPECT_EQ(count[1], std::to_string(ROOMS));
    EXPECT_THAT(dom, HasSubstr(R"(<tr data-room="load-0")"));
    EXPECT_THAT(dom, HasSubstr(">bot3_000<")) << "the linked room's peers are listed";
    EXPECT_THAT(dom, HasSubstr("64 connections"));

    const char* wanted = std::getenv("VELLUMBRA_DASHBOARD_SCREENSHOT");
    std::filesystem::path shot = wanted ? wanted : folder.Path() / "dashboard.png";
    Output(chromium + flags + "--screenshot='" + shot.string() + "' '" + url + "' 2>/dev/null");
    EXPECT_TRUE(std::filesystem::exists(shot) && std::filesystem::file_size(shot) > 10000) << shot;
}

}  // namespace
}  // namespace vellumbra::admin::testing
