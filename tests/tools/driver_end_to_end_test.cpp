// Two desktop clients in headless mode meet in one room on the real server
// over 127.0.0.1, driven by scripts as a user would drive them: START, the
// names typed into the entry form, CREATE on one and JOIN on the other. Each
// must then see the other's networked player with the other's name on its
// label. Every wait is bounded. Three of them then draw on the whiteboard,
// and three play the table games.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/server_process.hpp"
#include "support/temp_folder.hpp"

namespace vellumbra {
namespace {

using Json = nlohmann::json;

// The built desktop client: $VELLUMBRA_CLIENT, or the one the build names.
std::filesystem::path ClientBinary() {
    if (const char* path = std::getenv("VELLUMBRA_CLIENT")) {
        return path;
    }
#ifdef VELLUMBRA_CLIENT_BINARY
    return VELLUMBRA_CLIENT_BINARY;
#else
    return {};
#endif
}

// A client whose script goes to its standard input and whose answers come
// from its standard output; its log goes to a file for the failure message.
class ClientProcess {
public:
    ClientProcess() = default;
    ClientProcess(const ClientProcess&) = delete;
    ClientProcess& operator=(const ClientProcess&) = delete;
    ~ClientProcess() {
        CloseInput();
        if (_pid > 0) {
            kill(_pid, SIGKILL);
            waitpid(_pid, nullptr, 0);
        }
        if (_output >= 0) {
            close(_output);
        }
    }

    bool Start(const std::filesystem::path& binary, std::vector<std::string> args,
               const std::filesystem::path& logFile) {
        int in[2];
        int out[2];
        if (pipe(in) != 0 || pipe(out) != 0) {
            return false;
        }
        std::string program = binary.string();
        std::string log = logFile.string();
        std::vector<char*> argv{program.data()};
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        _pid = fork();
        if (_pid == 0) {
            int err = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            if (err >= 0) {
                dup2(err, STDERR_FILENO);
            }
            close(in[0]);
            close(in[1]);
            close(out[0]);
            close(out[1]);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        _input = in[1];
        _output = out[0];
        return _pid > 0;
    }

    void Send(const std::string& lines) {
        for (std::size_t sent = 0; _input >= 0 && sent < lines.size();) {
            ssize_t wrote = write(_input, lines.data() + sent, lines.size() - sent);
            if (wrote <= 0) {
                CloseInput();
                return;
            }
            sent += static_cast<std::size_t>(wrote);
        }
    }
    void CloseInput() {
        if (_input >= 0) {
            close(_input);
            _input = -1;
        }
    }

    // Reads what is there within timeoutMs and splits it into answers.
    void Read(int timeoutMs) {
        pollfd fd{_output, POLLIN, 0};
        if (_output < 0 || poll(&fd, 1, timeoutMs) <= 0) {
            return;
        }
        char buffer[65536];
        ssize_t got = read(_output, buffer, sizeof buffer);
        if (got <= 0) {
            close(_output);
            _output = -1;
            return;
        }
        _pending.append(buffer, static_cast<std::size_t>(got));
        for (std::size_t end; (end = _pending.find('\n')) != std::string::npos;) {
            Answers.push_back(Json::parse(_pending.substr(0, end), nullptr, false));
            _pending.erase(0, end + 1);
        }
    }
    bool HasEnded() const { return _output < 0; }

    // The exit code, or -1 when it had to be killed.
    int Wait(int timeoutMs) {
        for (int waited = 0; _pid > 0 && waited < timeoutMs; waited += 10) {
            int status = 0;
            if (waitpid(_pid, &status, WNOHANG) == _pid) {
                _pid = 0;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

    std::vector<Json> Answers;

private:
    pid_t _pid = 0;
    int _input = -1;
    int _output = -1;
    std::string _pending;
};

// Enters the room through the lobby, then waits until `players` players
// (this one included) are there.
std::string EnterRoomScript(const std::string& name, const std::string& room,
                            const std::string& action, int players = 2) {
    std::string script = R"(
{"command":"wait_for","target":"Canvas/Screens/Start Screen/Start Button","text":"START","interactable":true,"timeout":20}
{"command":"wait","seconds":1}
{"command":"click","target":"Canvas/Screens/Start Screen/Start Button"}
{"command":"wait_for","target":"Canvas/Screens/Entry Screen","active":true,"timeout":10}
{"command":"wait","seconds":1}
)";
    script += Json({{"command", "type"},
                    {"target", "Canvas/Screens/Entry Screen/Name Input"},
                    {"text", name}})
                  .dump();
    script += "\n";
    script += Json({{"command", "type"},
                    {"target", "Canvas/Screens/Entry Screen/Room Input"},
                    {"text", room}})
                  .dump();
    script += "\n";
    // The one who joins waits until the other has made the room: each room
    // list that arrives runs the check again.
    script += Json({{"command", "wait_for"},
                    {"target", "Canvas/Screens/Entry Screen/Create Join Button"},
                    {"text", action},
                    {"timeout", 30}})
                  .dump();
    script += R"(
{"command":"click","target":"Canvas/Screens/Entry Screen/Create Join Button"}
)";
    script += Json({{"command", "wait_for"},
                    {"target", "AvatarPlayer *"},
                    {"count", players},
                    {"timeout", 30}})
                  .dump();
    script += R"(
{"command":"list","name":"AvatarPlayer *","labels":true}
)";
    return script;
}

constexpr std::size_t SCRIPT_COMMANDS = 11;

// The table-games trial's clients count every frame as this many milliseconds.
constexpr int FRAME_MS = 8;

// The names on the labels of every player object in a "list" answer.
std::vector<std::string> PlayerLabels(const Json& list) {
    std::vector<std::string> texts;
    for (const Json& object : list.value("objects", Json::array())) {
        for (const Json& label : object.value("labels", Json::array())) {
            texts.push_back(label.value("text", ""));
        }
    }
    return texts;
}

std::string Failures(const ClientProcess& client, const std::filesystem::path& log) {
    std::string text;
    for (const Json& answer : client.Answers) {
        if (!answer.is_object() || !answer.value("ok", false)) {
            text += answer.dump() + "\n";
        }
    }
    std::ifstream file(log);
    std::string line;
    std::string tail;
    while (std::getline(file, line)) {
        tail += line + "\n";
        if (tail.size() > 4000) {
            tail.erase(0, tail.size() - 4000);
        }
    }
    return text + "log:\n" + tail;
}

// The built desktop client and a room server on loopback; skips the test
// when the client is not built.
class DriverEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        client = ClientBinary();
        if (client.empty() || !std::filesystem::exists(client)) {
            GTEST_SKIP() << "the desktop client is not built (set VELLUMBRA_CLIENT to run this)";
        }
        // A client that ends early must not end the test through a broken pipe.
        signal(SIGPIPE, SIG_IGN);
        // Under the sanitizers the clients' graphics drivers (Mesa) leak at exit,
        // beyond our code: the clients' leak check would fail them for it.
        setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1", 1);
        std::uint16_t port = server.StartOnLoopback({"--max-peers-per-address", "16"});
        ASSERT_NE(port, 0) << server.Error << server.Output;
        address = "127.0.0.1:" + std::to_string(port);
    }

    std::filesystem::path client;
    testing::ServerProcess server;
    std::string address;
};

TEST_F(DriverEndToEndTest, TwoClientsJoinOneRoomByTypingAndClickingAndSeeEachOthersPlayer) {
    testing::TempFolder folder("vellumbra-driver-e2e");
    const std::string room = "Lab" + std::to_string(getpid());

    struct User {
        std::string Name;
        std::string Action;
        std::string Other;
        ClientProcess Process;
        std::filesystem::path Log;
    };
    User users[2] = {{"Ann", "CREATE", "Bob", {}, {}}, {"Bob", "JOIN", "Ann", {}, {}}};
    for (User& user : users) {
        std::filesystem::path data = folder.Path() / user.Name;
        std::filesystem::create_directories(data);
        user.Log = folder.Path() / (user.Name + ".log");
        // Nobody looks at the pictures: drawing them was nine tenths of the
        // clients' time.
        ASSERT_TRUE(user.Process.Start(client,
                                       {"--headless", "--no-draw", "--script", "-", "--server",
                                        address, "--data", data.string()},
                                       user.Log));
        user.Process.Send(EnterRoomScript(user.Name, room, user.Action));
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(100);
    auto finished = [&](const User& user) {
        return user.Process.Answers.size() >= SCRIPT_COMMANDS || user.Process.HasEnded();
    };
    while ((!finished(users[0]) || !finished(users[1])) &&
           std::chrono::steady_clock::now() < deadline) {
        for (User& user : users) {
            user.Process.Read(20);
        }
    }
    // Both stay in the room until both have looked.
    for (User& user : users) {
        user.Process.Send("{\"command\":\"quit\"}\n");
        user.Process.CloseInput();
    }
    for (User& user : users) {
        for (int i = 0; i < 100 && !user.Process.HasEnded(); ++i) {
            user.Process.Read(50);
        }
        int code = user.Process.Wait(5000);
        SCOPED_TRACE(user.Name);
        ASSERT_EQ(user.Process.Answers.size(), SCRIPT_COMMANDS + 1)
            << Failures(user.Process, user.Log);
        EXPECT_EQ(code, 0) << Failures(user.Process, user.Log);
        const Json& list = user.Process.Answers[SCRIPT_COMMANDS - 1];
        ASSERT_EQ(list.value("command", ""), "list") << list.dump();
        EXPECT_EQ(list["objects"].size(), 2u) << list.dump();
        std::vector<std::string> labels = PlayerLabels(list);
        EXPECT_THAT(labels, ::testing::Contains(user.Other)) << list.dump();
        EXPECT_THAT(labels, ::testing::Contains(user.Name)) << list.dump();
    }
}

// Sends `lines` and reads until `count` more answers came (or the client
// ended, or `seconds` of real time passed); returns those answers.
std::vector<Json> Exchange(ClientProcess& client, const std::string& lines, std::size_t count,
                           int seconds = 60) {
    const std::size_t before = client.Answers.size();
    client.Send(lines);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (client.Answers.size() < before + count && !client.HasEnded() &&
           std::chrono::steady_clock::now() < deadline) {
        client.Read(20);
    }
    return {client.Answers.begin() + static_cast<std::ptrdiff_t>(before), client.Answers.end()};
}

std::string AllFailures(const std::vector<Json>& answers) {
    std::string text;
    for (const Json& answer : answers) {
        if (!answer.is_object() || !answer.value("ok", false)) {
            text += answer.dump() + "\n";
        }
    }
    return text;
}

// A pointer stroke across the whiteboard, which the PC view shows below the
// screen's centre.
std::string StrokeScript(int y) {
    std::string script;
    script +=
        Json({{"command", "pointer"}, {"x", 600}, {"y", y}, {"action", "down"}}).dump() + "\n";
    for (int x = 610; x <= 680; x += 10) {
        script +=
            Json({{"command", "pointer"}, {"x", x}, {"y", y}, {"action", "move"}}).dump() + "\n";
        script += R"({"command":"wait","frames":1})"
                  "\n";
    }
    script += Json({{"command", "pointer"}, {"x", 680}, {"y", y}, {"action", "up"}}).dump() + "\n";
    script += R"({"command":"wait","seconds":1})"
              "\n";
    return script;
}

TEST_F(DriverEndToEndTest,
       ThreeUsersDrawOnTheWhiteboardALaterJoinerSeesOnlyNewStrokesAndTrashClearsAll) {
    testing::TempFolder folder("vellumbra-driver-drawing");
    const std::string room = "Sketch" + std::to_string(getpid());
    ClientProcess users[3];
    const char* names[3] = {"Ann", "Bob", "Cid"};
    auto start = [&](int i, const std::string& action, int players) {
        std::filesystem::path data = folder.Path() / names[i];
        std::filesystem::create_directories(data);
        // In real time: a user waiting for the others' turns keeps serving its
        // connection, which a loaded machine's slow joins would otherwise time out.
        std::vector<std::string> args{"--headless", "--realtime", "--script", "-",
                                      "--server",   address,      "--data",   data.string()};
        // Nobody reads the pictures, but the later joiner draws the room, its
        // players and strokes off-screen (at a third of the usual frame rate),
        // so that the drawing code runs in a room, under the sanitizers too;
        // the others draw nothing.
        if (i == 2) {
            args.insert(args.end(), {"--max-fps", "20"});
        } else {
            args.push_back("--no-draw");
        }
        ASSERT_TRUE(users[i].Start(client, args, folder.Path() / (std::string(names[i]) + ".log")));
        std::string script = EnterRoomScript(names[i], room, action, players);
        std::vector<Json> answers = Exchange(users[i], script, SCRIPT_COMMANDS, 100);
        ASSERT_EQ(answers.size(), SCRIPT_COMMANDS) << AllFailures(answers);
        ASSERT_EQ(AllFailures(answers), "");
    };
    start(0, "CREATE", 1);
    start(1, "JOIN", 2);
    // Past the onboarding screen, which covers the room's buttons, while it
    // still shows: in real time it ends by itself a little later.
    ASSERT_EQ(AllFailures(Exchange(users[1],
                                   R"({"command":"click","target":"Skip Button"})"
                                   "\n",
                                   1)),
              "");

    std::vector<Json> drawn = Exchange(users[0], StrokeScript(260), 18);
    ASSERT_EQ(AllFailures(drawn), "");
    std::vector<Json> seen =
        Exchange(users[1],
                 R"({"command":"wait_for","target":"Whiteboard/Ann_*","count":1,"timeout":10})"
                 "\n"
                 R"({"command":"query","target":"Whiteboard/Ann_*"})"
                 "\n",
                 2);
    ASSERT_EQ(seen.size(), 2u);
    ASSERT_EQ(AllFailures(seen), "");
    const Json& line = seen[1]["line_renderer"];
    EXPECT_GE(line["points"].get<int>(), 2) << line.dump();
    EXPECT_EQ(line["start_color"], Json::array({0.05f, 0.05f, 0.05f, 1.0f})) << "Ann's black";
    EXPECT_FLOAT_EQ(line["start_width"].get<float>(), 0.04f);

    start(2, "JOIN", 3);
    std::vector<Json> none =
        Exchange(users[2],
                 R"({"command":"wait","seconds":1})"
                 "\n"
                 R"({"command":"wait_for","target":"Whiteboard/Ann_*","count":0,"timeout":1})"
                 "\n",
                 2);
    EXPECT_EQ(AllFailures(none), "") << "no stroke from before Cid came";
    ASSERT_EQ(AllFailures(Exchange(users[0], StrokeScript(290), 18)), "");
    EXPECT_EQ(AllFailures(Exchange(
                  users[2],
                  R"({"command":"wait_for","target":"Whiteboard/Ann_*","count":1,"timeout":10})"
                  "\n",
                  1)),
              "");

    std::vector<Json> trash = Exchange(users[1],
                                       R"({"command":"click","target":"Draw Button"})"
                                       "\n"
                                       R"({"command":"wait","seconds":1})"
                                       "\n"
                                       R"({"command":"click","target":"Trash Button"})"
                                       "\n"
                                       R"({"command":"wait","seconds":1})"
                                       "\n",
                                       4);
    EXPECT_EQ(AllFailures(trash), "");
    for (ClientProcess& user : users) {
        EXPECT_EQ(AllFailures(Exchange(
                      user,
                      R"({"command":"wait_for","target":"Whiteboard/Ann_*","count":0,"timeout":10})"
                      "\n",
                      1)),
                  "");
    }
    for (ClientProcess& user : users) {
        user.Send("{\"command\":\"quit\"}\n");
        user.CloseInput();
    }
    for (ClientProcess& user : users) {
        for (int i = 0; i < 100 && !user.HasEnded(); ++i) {
            user.Read(50);
        }
        EXPECT_EQ(user.Wait(5000), 0);
    }
}

// A drag of the first finger from `from` by (dx, dy) pixels in eight steps, a
// frame each, as a finger moves: 12 commands.
std::string TouchDragScript(const Json& from, float dx, float dy) {
    const float x = from[0].get<float>();
    const float y = from[1].get<float>();
    auto touch = [](float atX, float atY, const char* phase) {
        return Json({{"command", "touch"}, {"x", atX}, {"y", atY}, {"phase", phase}}).dump() + "\n";
    };
    std::string script = touch(x, y, "begin") + R"({"command":"wait","frames":1})"
                                                "\n";
    constexpr int STEPS = 8;
    for (int step = 1; step <= STEPS; ++step) {
        const float part = static_cast<float>(step) / STEPS;
        script += touch(x + dx * part, y + dy * part, "move") + R"({"command":"wait","frames":1})"
                                                                "\n";
    }
    return script + touch(x + dx, y + dy, "end") +
           R"({"command":"wait","frames":3})"
           "\n";
}
constexpr std::size_t TOUCH_DRAG_COMMANDS = 20;

// An ar-sim phone alone in its room on the real server, driven as a new user
// would: past the onboarding, the room placed by a tap on the floor, then
// drags that start on the side table's top. The room lands so that the table
// stands beyond the floor's detected outline, where the ray through the
// finger meets no plane. Locked, a drag moves the table without turning it;
// after MOVE ROOM a sideways drag turns it, and the room stays as placed.
TEST_F(DriverEndToEndTest, OnAnARPhoneDragsMoveTheSideTableAndTurnItOnlyOnceTheRoomIsUnlocked) {
    testing::TempFolder folder("vellumbra-driver-ar-drag");
    const std::string room = "Drag" + std::to_string(getpid());
    const std::filesystem::path data = folder.Path() / "Ann";
    std::filesystem::create_directories(data);
    const std::filesystem::path log = folder.Path() / "Ann.log";
    ClientProcess phone;
    ASSERT_TRUE(phone.Start(client,
                            {"--headless", "--no-draw", "--device", "ar-sim", "--script", "-",
                             "--server", address, "--data", data.string()},
                            log));
    // In AR mode the player appears only once the room is placed.
    std::vector<Json> entered =
        Exchange(phone, EnterRoomScript("Ann", room, "CREATE", 0), SCRIPT_COMMANDS, 100);
    ASSERT_EQ(AllFailures(entered), "") << Failures(phone, log);
    // Both planes are found within 1.5 s of tracking; the tap low on the
    // left finds the floor beside the real table.
    std::vector<Json> placed =
        Exchange(phone,
                 R"({"command":"wait_for","target":"Skip Button","active":true,"timeout":30})"
                 "\n"
                 R"({"command":"click","target":"Skip Button"})"
                 "\n"
                 R"({"command":"wait","seconds":3})"
                 "\n"
                 R"({"command":"touch","x":250,"y":110})"
                 "\n"
                 R"({"command":"wait_for","target":"AvatarPlayer *","count":1,"timeout":20})"
                 "\n",
                 5);
    ASSERT_EQ(placed.size(), 5u) << Failures(phone, log);
    ASSERT_EQ(AllFailures(placed), "") << Failures(phone, log);

    auto query = [&](const std::string& target) {
        std::vector<Json> answer =
            Exchange(phone, Json({{"command", "query"}, {"target", target}}).dump() + "\n", 1);
        return answer.empty() ? Json::object() : answer.back();
    };
    auto yaw = [](const Json& answer) { return answer["euler"][1].get<float>(); };
    auto moved = [](const Json& from, const Json& to) {
        const Json& a = from["position"];
        const Json& b = to["position"];
        return std::hypot(b[0].get<float>() - a[0].get<float>(),
                          b[2].get<float>() - a[2].get<float>());
    };
    auto drag = [&](float dx, float dy) {
        const Json top = query("Side Table Top");
        ASSERT_TRUE(top.contains("screen_point") && top["screen_point"].is_array()) << top.dump();
        EXPECT_EQ(AllFailures(Exchange(phone, TouchDragScript(top["screen_point"], dx, dy),
                                       TOUCH_DRAG_COMMANDS)),
                  "");
    };

    const Json roomPlaced = query("ReferenceObject");
    const Json before = query("Side Table");
    ASSERT_EQ(before.value("active", false), true) << before.dump();
    drag(-60.0f, -40.0f);
    const Json locked = query("Side Table");
    EXPECT_GT(moved(before, locked), 0.05f) << locked.dump();
    EXPECT_NEAR(yaw(locked), yaw(before), 0.01f) << "no turn while the room is locked";

    ASSERT_EQ(AllFailures(Exchange(
                  phone,
                  R"({"command":"click","target":"Lock Button"})"
                  "\n"
                  R"({"command":"wait_for","target":"Lock Button","text":"PLACE ROOM","timeout":5})"
                  "\n",
                  2)),
              "");
    drag(80.0f, 0.0f);
    const Json unlocked = query("Side Table");
    EXPECT_GT(std::abs(yaw(unlocked) - yaw(locked)), 5.0f) << unlocked.dump();
    const Json roomAfter = query("ReferenceObject");
    EXPECT_EQ(roomAfter["position"], roomPlaced["position"]) << "the table's drags are its own";
    EXPECT_EQ(roomAfter["rotation"], roomPlaced["rotation"]);

    phone.Send("{\"command\":\"quit\"}\n");
    phone.CloseInput();
    for (int i = 0; i < 100 && !phone.HasEnded(); ++i) {
        phone.Read(50);
    }
    EXPECT_EQ(phone.Wait(5000), 0) << Failures(phone, log);
}

// The world position in a "query" answer.
std::array<float, 3> PositionOf(const Json& answer) {
    const Json& p = answer.value("position", Json::array({NAN, NAN, NAN}));
    return {p[0].get<float>(), p[1].get<float>(), p[2].get<float>()};
}

// How far `object` stands from `origin` along the floor, and above it: each
// device places and turns the room for itself, so world poses differ.
std::array<float, 2> FromOrigin(std::array<float, 3> origin, std::array<float, 3> object) {
    return {std::hypot(object[0] - origin[0], object[2] - origin[2]), object[1] - origin[1]};
}

// Clients that take turns while the others look on. Frames, and with them a
// client's connection, go on only while its script waits, so every client
// not being driven is kept in a short wait all along (the server would time
// it out otherwise); those waits' answers are read before it is driven again.
class Onlookers {
public:
    explicit Onlookers(std::vector<ClientProcess*> users)
        : _users(std::move(users)), _expected(_users.size(), 0), _watching(_users.size(), false) {}

    // From now on `user` is kept waiting while others are driven.
    void Watch(std::size_t user) { _watching[user] = true; }

    // Sends `lines` to `user` and reads its `count` answers (within `seconds`).
    std::vector<Json> Exchange(std::size_t user, const std::string& lines, std::size_t count,
                               int seconds = 60) {
        ClientProcess& client = *_users[user];
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        auto readUntil = [&](std::size_t answers) {
            while (client.Answers.size() < answers && !client.HasEnded() &&
                   std::chrono::steady_clock::now() < deadline) {
                client.Read(10);
                KeepOthersWaiting(user);
            }
        };
        readUntil(_expected[user]);
        const std::size_t before = client.Answers.size();
        client.Send(lines);
        _expected[user] = before + count;
        readUntil(_expected[user]);
        return {client.Answers.begin() + static_cast<std::ptrdiff_t>(before), client.Answers.end()};
    }

    // The failures among the answers, or a note that some are missing.
    std::string Drive(std::size_t user, const std::string& lines, std::size_t count) {
        std::vector<Json> answers = Exchange(user, lines, count);
        std::string failures = AllFailures(answers);
        if (answers.size() < count) {
            failures += "only " + std::to_string(answers.size()) + " answers\n";
        }
        return failures;
    }

    std::array<float, 3> Query(std::size_t user, const std::string& target) {
        std::vector<Json> answer =
            Exchange(user, Json({{"command", "query"}, {"target", target}}).dump() + "\n", 1);
        return answer.empty() ? std::array<float, 3>{NAN, NAN, NAN} : PositionOf(answer.back());
    }

    // Walks the player with the movement keys until the camera is within 7 mm
    // of `target` on every axis, as a user would by looking: long presses while
    // far, single-frame taps when near. The clients count every frame as
    // FRAME_MS, so a tap moves 12 mm however busy the machine is.
    bool WalkCameraTo(std::size_t user, std::array<float, 3> target) {
        constexpr float SPEED = 1.5f;    // metres a second
        constexpr float CLOSE = 0.007f;  // more than half a tap: taps never overshoot it
        const char* keys[3][2] = {{"D", "A"}, {"T", "B"}, {"W", "S"}};
        for (int step = 0; step < 300; ++step) {
            const std::array<float, 3> at = Query(user, "Main Camera");
            int axis = -1;
            float worst = CLOSE;
            for (int i = 0; i < 3; ++i) {
                if (std::abs(target[i] - at[i]) > worst) {
                    worst = std::abs(target[i] - at[i]);
                    axis = i;
                }
            }
            if (axis < 0) {
                return true;
            }
            const std::string key = keys[axis][target[axis] > at[axis] ? 0 : 1];
            Json wait = worst > 0.05f
                            ? Json({{"command", "wait"}, {"seconds", 0.7f * worst / SPEED}})
                            : Json({{"command", "wait"}, {"frames", 1}});
            Exchange(user,
                     Json({{"command", "key"}, {"key", key}, {"action", "press"}}).dump() + "\n" +
                         wait.dump() + "\n" +
                         Json({{"command", "key"}, {"key", key}, {"action", "release"}}).dump() +
                         "\n",
                     3);
        }
        return false;
    }

private:
    void KeepOthersWaiting(std::size_t driven) {
        for (std::size_t other = 0; other < _users.size(); ++other) {
            if (other == driven || !_watching[other]) {
                continue;
            }
            ClientProcess& client = *_users[other];
            client.Read(0);
            if (_expected[other] < client.Answers.size() + 2) {
                client.Send(R"({"command":"wait","seconds":0.5})"
                            "\n");
                ++_expected[other];
            }
        }
    }

    std::vector<ClientProcess*> _users;
    std::vector<std::size_t> _expected;
    std::vector<bool> _watching;
};

// Three users and the real server, as new users would play: Ann (the room's
// maker, so the sets' controller) turns TABLE GAMES on, pulls the top layer's
// middle block out of the tower and puts it on top; Bob sees it there, claims
// both turns (Ann's RESET gives way to CLAIM TURN), moves a pawn two squares
// and resets the tower; Cid joins later and sees the tower whole again, the
// pawn where Bob put it and Bob's turn. Every frame counts as FRAME_MS of the
// clients' time and they draw nothing, so the walks go the same on a busy
// machine.
TEST_F(DriverEndToEndTest, ThreeUsersPullABlockClaimTheTurnAndResetTheTowerALaterJoinerSeesIt) {
    testing::TempFolder folder("vellumbra-driver-tables");
    const std::string room = "Tables" + std::to_string(getpid());
    ClientProcess users[3];
    Onlookers table({&users[0], &users[1], &users[2]});
    const char* names[3] = {"Ann", "Bob", "Cid"};
    const std::string waitHalf = R"({"command":"wait","seconds":0.5})"
                                 "\n";
    auto key = [](const std::string& name, const std::string& action) {
        return Json({{"command", "key"}, {"key", name}, {"action", action}}).dump() + "\n";
    };
    auto waitActive = [](const std::string& target, bool active) {
        return Json({{"command", "wait_for"},
                     {"target", target},
                     {"active", active},
                     {"timeout", 10}})
                   .dump() +
               "\n";
    };
    auto start = [&](std::size_t i, const std::string& action, int players) {
        std::filesystem::path data = folder.Path() / names[i];
        std::filesystem::create_directories(data);
        ASSERT_TRUE(
            users[i].Start(client,
                           {"--headless", "--no-draw", "--frame-ms", std::to_string(FRAME_MS),
                            "--max-fps", std::to_string(1000 / FRAME_MS), "--script", "-",
                            "--server", address, "--data", data.string()},
                           folder.Path() / (std::string(names[i]) + ".log")));
        std::string script = EnterRoomScript(names[i], room, action, players);
        std::vector<Json> answers = table.Exchange(i, script, SCRIPT_COMMANDS, 100);
        ASSERT_EQ(answers.size(), SCRIPT_COMMANDS) << AllFailures(answers);
        ASSERT_EQ(AllFailures(answers), "");
        table.Watch(i);
        // Past the onboarding screen, which covers the room's buttons; then
        // the mode, and the own picker aiming at the screen's centre (once
        // the mode has shown the picker: it starts unaimed).
        const std::string aim =
            Json({{"command", "click"},
                  {"target", "Main Camera/AvatarPlayer " + std::to_string(i + 1) +
                                 "/Picker Canvas/Aim Toggle"}})
                .dump();
        ASSERT_EQ(table.Drive(i,
                              R"({"command":"click","target":"Skip Button"})"
                              "\n"
                              R"({"command":"wait","seconds":1})"
                              "\n"
                              R"({"command":"click","target":"Table Games_button"})"
                              "\n" +
                                  waitHalf + aim + "\n" + waitHalf,
                              6),
                  "");
    };
    // Where `object` stands from the set on `user`'s device.
    auto fromSet = [&](std::size_t user, const std::string& set, const std::string& object) {
        return FromOrigin(table.Query(user, set), table.Query(user, object));
    };

    start(0, "CREATE", 1);
    start(1, "JOIN", 2);
    ASSERT_EQ(table.Drive(0, waitActive("Tower Reset Button", true), 1), "")
        << "the maker has the turn";

    // The top layer lies across the player's view, so its middle block slides
    // out lengthwise towards the player, lifted clear of the layer below as a
    // hand would. Held, it is carried 0.35 m ahead of the camera.
    constexpr float TABLE_TOP = 0.76f;
    constexpr float LAYER = 0.03f;
    const float towerX = 0.45f;
    const float topLayer = TABLE_TOP + LAYER * 17.5f;
    ASSERT_TRUE(table.WalkCameraTo(0, {towerX, topLayer, -0.35f}));
    ASSERT_EQ(table.Drive(0, waitHalf + key("P", "press") + waitHalf, 3), "");
    ASSERT_TRUE(table.WalkCameraTo(0, {towerX, topLayer + 0.01f, -0.35f}));
    ASSERT_TRUE(table.WalkCameraTo(0, {towerX, topLayer + 0.01f, -0.65f}));
    EXPECT_GT(fromSet(0, "Tower Set", "Tower Block 53")[0], 0.2f) << "pulled out, in hand";
    // Up over the top, across onto the side block of the top layer and down
    // to just above it: there it is let go.
    const float onTop = topLayer + LAYER + 0.012f;
    ASSERT_TRUE(table.WalkCameraTo(0, {towerX, onTop, -0.65f}));
    ASSERT_TRUE(table.WalkCameraTo(0, {towerX + 0.051f, onTop, -0.65f}));
    ASSERT_TRUE(table.WalkCameraTo(0, {towerX + 0.051f, onTop, -0.35f}));
    ASSERT_EQ(table.Drive(0,
                          key("P", "release") + R"({"command":"wait","seconds":3})"
                                                "\n",
                          2),
              "");
    const std::array<float, 2> onTheTower = fromSet(0, "Tower Set", "Tower Block 53");
    EXPECT_NEAR(onTheTower[1], LAYER * 18.5f, 0.003f) << "put on top";
    EXPECT_NEAR(onTheTower[0], 0.051f, 0.02f) << "on the side block";
    for (const char* block : {"Tower Block 52", "Tower Block 54"}) {
        EXPECT_NEAR(fromSet(0, "Tower Set", block)[1], LAYER * 17.5f, 0.003f)
            << block << ": the tower stands";
    }

    // Bob sees it, takes both turns and Ann's RESET gives way.
    const std::array<float, 2> seenByBob = fromSet(1, "Tower Set", "Tower Block 53");
    EXPECT_NEAR(seenByBob[0], onTheTower[0], 0.005f) << "Bob sees the block on top";
    EXPECT_NEAR(seenByBob[1], onTheTower[1], 0.005f);
    ASSERT_EQ(table.Drive(1,
                          R"({"command":"click","target":"Tower Claim Turn Button"})"
                          "\n"
                          R"({"command":"click","target":"Chess Claim Turn Button"})"
                          "\n" +
                              waitActive("Tower Reset Button", true) +
                              waitActive("Chess Reset Button", true),
                          4),
              "");
    ASSERT_EQ(table.Drive(0,
                          waitActive("Tower Claim Turn Button", true) +
                              waitActive("Tower Reset Button", false),
                          2),
              "");

    // A white pawn two squares forward: Bob stands half a square behind it
    // along his view (each device turns the room for itself), between it and
    // the piece behind it, takes it, lifts it a little, carries it two squares
    // towards black and lets it drop.
    const std::string pawn = "White Pawn e";
    std::vector<Json> board =
        table.Exchange(1, Json({{"command", "query"}, {"target", "Chess Set"}}).dump() + "\n", 1);
    ASSERT_EQ(board.size(), 1u);
    const float yaw = board[0]["euler"][1].get<float>() * static_cast<float>(M_PI) / 180.0f;
    // The board's own direction `local` in Bob's world (turned about Y).
    auto onBoard = [&](float x, float z) {
        return std::array<float, 2>{x * std::cos(yaw) + z * std::sin(yaw),
                                    -x * std::sin(yaw) + z * std::cos(yaw)};
    };
    const std::array<float, 3> pawnAt = table.Query(1, pawn);
    const std::array<float, 3> behind{pawnAt[0], pawnAt[1], pawnAt[2] - 0.025f};
    ASSERT_TRUE(table.WalkCameraTo(1, behind));
    ASSERT_EQ(table.Drive(1, waitHalf + key("P", "press") + waitHalf, 3), "");
    const std::array<float, 2> twoSquares = onBoard(0.0f, 2 * 0.05f);
    ASSERT_TRUE(table.WalkCameraTo(1, {behind[0], behind[1] + 0.01f, behind[2]}));
    ASSERT_TRUE(table.WalkCameraTo(
        1, {behind[0] + twoSquares[0], behind[1] + 0.01f, behind[2] + twoSquares[1]}));
    ASSERT_EQ(table.Drive(1,
                          key("P", "release") + R"({"command":"wait","seconds":2})"
                                                "\n",
                          2),
              "");
    const std::array<float, 3> moved = table.Query(1, pawn);
    EXPECT_NEAR(moved[0] - pawnAt[0], twoSquares[0], 0.01f) << "two squares forward";
    EXPECT_NEAR(moved[2] - pawnAt[2], twoSquares[1], 0.01f) << "two squares forward";
    EXPECT_NEAR(moved[1] - pawnAt[1], 0.0f, 0.003f) << "standing on the board";
    const std::array<float, 2> pawnOnBoard = fromSet(1, "Chess Set", pawn);

    ASSERT_EQ(table.Drive(1,
                          R"({"command":"click","target":"Tower Reset Button"})"
                          "\n"
                          R"({"command":"wait","seconds":2})"
                          "\n",
                          2),
              "");

    // Back in its slot of the top layer, off the side block it was put on.
    auto inItsSlot = [&](std::array<float, 2> block, const char* who) {
        EXPECT_LT(block[0], 0.01f) << who << ": the block is back on the tower's axis";
        EXPECT_NEAR(block[1], LAYER * 17.5f, 0.003f) << who << ": and in the top layer";
    };
    inItsSlot(fromSet(1, "Tower Set", "Tower Block 53"), "Bob");
    start(2, "JOIN", 3);
    ASSERT_EQ(table.Drive(2,
                          R"({"command":"wait","seconds":2})"
                          "\n",
                          1),
              "");
    const std::array<float, 2> seen = fromSet(2, "Tower Set", "Tower Block 53");
    inItsSlot(seen, "Cid");
    const std::array<float, 2> pawnSeen = fromSet(2, "Chess Set", pawn);
    EXPECT_NEAR(pawnSeen[0], pawnOnBoard[0], 0.003f) << "Cid sees the pawn where Bob put it";
    EXPECT_NEAR(pawnSeen[1], pawnOnBoard[1], 0.003f);
    for (const char* label : {"Tower Turn Label", "Chess Turn Label"}) {
        std::vector<Json> answer =
            table.Exchange(2, Json({{"command", "query"}, {"target", label}}).dump() + "\n", 1);
        ASSERT_EQ(answer.size(), 1u);
        EXPECT_EQ(answer[0].value("text", "").rfind("CURRENT TURN:\nBob_", 0), 0u)
            << answer[0].dump();
    }
    for (ClientProcess& user : users) {
        user.Send("{\"command\":\"quit\"}\n");
        user.CloseInput();
    }
    for (ClientProcess& user : users) {
        for (int i = 0; i < 100 && !user.HasEnded(); ++i) {
            user.Read(50);
        }
        EXPECT_EQ(user.Wait(5000), 0);
    }
}

}  // namespace
}  // namespace vellumbra
