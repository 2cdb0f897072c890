/*
 * Checks the usage log from the events that trigger a record to the form that reaches an HTTP
 * server or a database row. The tests set up a device, an endpoint and a view mode first, then add
 * the log component and run frames until its log lines show that posts were answered. Frames run
 * on the test thread while servers answer on others, so waiting means stepping frames with short
 * sleeps. Records are compared field by field, in order, after the varying seconds field is taken
 * off.
 */
#include "telemetry/log_manager.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/embedded_server.hpp"
#include "support/form_server.hpp"
#include "modes/room_environment_manager.hpp"
#include "modes/room_mode_properties.hpp"
#include "platform/room.hpp"
#include "support/room_devices.hpp"
#include "support/temp_folder.hpp"
#include "support/test_device.hpp"
#include "support/view_mode.hpp"

namespace vellumbra::media {
// GoogleTest looks PrintTo up through the argument's namespace, so it has to stay out of the
// test's unnamed one. A failed match then shows a field as key="value".
void PrintTo(const FormField& field, std::ostream* out) {
    *out << field.Key << "=\"" << field.Value << "\"";
}
}  // namespace vellumbra::media

namespace vellumbra {
namespace {

using engine::Handle;
using engine::LogCapture;
using engine::SceneObject;
using Form = std::vector<FormField>;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Compared with whole log lines in the last test, so it has to match the logged text exactly.
const char* const NO_ENDPOINT = "No form endpoint is set: forms are not posted";

// The identity tests expect both settings back in the device ID: the Android flag as the prefix
// "Android_", the model as the suffix "(Pixel 7)".
engine::DeviceProfile Phone() {
    engine::DeviceProfile profile;
    profile.IsDesktopBuild = false;
    profile.IsAndroid = true;
    profile.DeviceModel = "Pixel 7";
    return profile;
}

// The model is left at its default, which the identity patterns expect to read "desktop".
engine::DeviceProfile Editor() {
    engine::DeviceProfile profile;
    profile.IsDevelopmentEditor = true;
    return profile;
}

// Runs `frame` with a millisecond of wall time after each until `done` holds;
// false after 10000 frames.
bool StepUntil(const std::function<void()>& frame, const std::function<bool()>& done) {
    for (int i = 0; i < 10000; ++i) {
        frame();
        // Asked only after a frame, so at least one frame runs even if the condition already held.
        if (done()) {
            return true;
        }
        // The servers answer in wall time on their own threads; without the sleep the frames could
        // run out before an answer arrives. With it the limit is at least ten seconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

bool StepUntil(engine::Device& device, const std::function<bool()>& done) {
    return StepUntil([&] { device.StepFrame(); }, done);
}

// Counts lines equal to the whole text; a line that merely contains it does not count.
std::size_t LinesOf(const LogCapture& log, const std::string& text) {
    const std::vector<std::string> texts = log.Texts();
    return static_cast<std::size_t>(std::count(texts.begin(), texts.end(), text));
}

std::string Value(const Form& form, const std::string& key) {
    for (const FormField& field : form) {
        if (field.Key == key) {
            return field.Value;
        }
    }
    // A marker instead of an empty text, so a missing field differs from an empty one and a failed
    // comparison names the key.
    return "<missing " + key + ">";
}

std::vector<Form> WithMessage(const std::vector<Form>& forms, const std::string& message) {
    std::vector<Form> found;
    // Picks records by their message field and keeps them in order of arrival. A form without that
    // field yields the missing marker and is left out.
    std::copy_if(forms.begin(), forms.end(), std::back_inserter(found),
                 [&](const Form& form) { return Value(form, "entry.1958559244") == message; });
    return found;
}

// Takes the last field, the seconds since the start, off the record: it must
// be a plain decimal with at most seven significant digits.
double TakeSeconds(Form& form) {
    if (form.empty()) {
        ADD_FAILURE() << "an empty record";
        return -1.0;
    }
    const FormField last = form.back();
    // Removed from the caller's form, so that what remains can be compared exactly; the time
    // differs from run to run.
    form.pop_back();
    EXPECT_EQ(last.Key, "entry.705763510");
    EXPECT_TRUE(std::regex_match(last.Value, std::regex(R"(\d+(\.\d+)?)"))) << last.Value;
    std::string digits = last.Value;
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    // Leading zeros are not significant: "0.0123" becomes "00123" and then "123", three digits.
    // For a plain zero nothing but zeros is found, and the minimum turns the not-found position
    // into the full length, so all of it is erased.
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    EXPECT_LE(digits.size(), 7u) << last.Value;
    return std::stod(last.Value);
}

// The room scene's parts the log reads: its modes (0 a base layer, then the
// party and the word game) and the log itself, twice; the second removes
// itself.
struct LogScene {
    explicit LogScene(engine::Device& device) {
        engine::World& world = device.GetWorld();
        engine::BuildScope build(world);
        Handle<SceneObject> root = world.CreateObject("Room");
        Handle<SceneObject> modes = world.CreateObject("Modes", root.Get());
        // The order sets each mode's index, which ToggleModeObjects() takes: 1 is the party. The
        // base layer at 0 does not appear in the mode text the tests expect.
        const char* tags[] = {"base", "party", "wordgames"};
        for (const char* tag : tags) {
            Handle<SceneObject> mode = world.CreateObject(tag, modes.Get());
            auto properties = mode->AddComponent<RoomModeProperties>();
            properties->RoomTag = tag;
            properties->RoomTitle = tag;
        }
        modeManager = root->AddComponent<RoomEnvironmentManager>();
        modeManager->_modeObjectsParent = modes;
        modeManager->_uiOptionsParent = world.CreateObject("ModeButtons", root.Get());
        modeManager->_modeButtonTemplate = [](engine::World& w, SceneObject* parent) {
            Handle<SceneObject> button = w.CreateObject("ModeButton", parent);
            button->AddComponent<engine::ImageElement>();
            button->AddComponent<engine::Button>();
            w.CreateObject("Text", button.Get())->AddComponent<engine::Label>("");
            return button;
        };
        usageLog = root->AddComponent<LogManager>();
        // Added after the first log, which is the one expected to stay. The first test checks that
        // this handle is empty once the scene is built.
        duplicate = world.CreateObject("Second log")->AddComponent<LogManager>();
    }

    Handle<RoomEnvironmentManager> modeManager;
    Handle<LogManager> usageLog;
    Handle<LogManager> duplicate;
};

// Two peers in the room "Lab"; the first, an Android phone without AR whose
// user is Ann with the avatar 021, keeps the usage log.
struct LogRoom {
    // The order matters: both peers connect, the first creates the room, and only then can the
    // second join it. The endpoint is set last but still before a test adds a log component, whose
    // start already posts.
    LogRoom() {
        client(a).SetNickname("Ann_021");
        for (engine::Device* device : {&a, &b}) {
            EXPECT_TRUE(testing::RoomDevices::Service(*device).Connect());
        }
        EXPECT_TRUE(net.RunUntil([&] {
            return client(a).State() == net::ClientState::Connected &&
                   client(b).State() == net::ClientState::Connected;
        }));
        EXPECT_TRUE(client(a).CreateRoom("Lab", net::RoomOptions{}));
        EXPECT_TRUE(net.RunUntil([&] { return client(a).IsInRoom(); }));
        EXPECT_TRUE(client(b).JoinRoom("Lab"));
        EXPECT_TRUE(net.RunUntil([&] { return client(b).IsInRoom(); }));
        // The second peer being in the room does not mean the first has heard of it. The expected
        // records carry the player count 2 as the first peer sees it, so wait for its own list.
        EXPECT_TRUE(net.RunUntil([&] { return client(a).Peers().size() == 2; }));
        EXPECT_TRUE(a.Service<HttpPoster>().SetEndpoint(server.Url("/form")));
    }

    static net::RoomClient& client(engine::Device& device) {
        return testing::RoomDevices::Service(device).Client();
    }
    // Frames until `records` forms have arrived and as many were answered.
    bool RunUntilSent(std::size_t records) {
        return StepUntil([&] { net.Frame(); },
                         [&] {
                             // The server counts a form before its answer is back, so the log line
                             // is needed too. Both are totals since the room was made, not
                             // increments: the first test waits for 2, 3, 4 and then 5.
                             return server.Count() >= records &&
                                    LinesOf(log, LogManager::SENT_LINE) >= records;
                         });
    }

    // Declared first so that it goes last: the devices' connections close first.
    testing::FormServer server;
    // The devices below are references into this object, so it has to be declared before them; the
    // log capture follows because it is built on the first device's log.
    testing::RoomDevices net;
    engine::Device& a = net.Add("A", Phone());
    engine::Device& b = net.Add("B");
    LogCapture log{a.GetLog()};
};

// Follows one log through five records: join, first mode reset, view-mode change, mode switched
// on, and leaving. Each step waits for its record's answer before the next trigger, so a record
// can be tied to the event that caused it.
TEST(LogManager, RecordsCarryTheirFieldsInOrderAndOutliveTheScene) {
    LogRoom room;
    testing::ViewMode mode(room.a, ARModeManager::SCREEN_MODE);
    LogScene scene(room.a);
    EXPECT_FALSE(scene.duplicate);
    EXPECT_EQ(LogManager::Instance(room.a), scene.usageLog);

    // The start posts the join record; the modes' first-frame reset an update.
    ASSERT_TRUE(room.RunUntilSent(2));
    const std::string id = scene.usageLog->DeviceID();
    EXPECT_TRUE(std::regex_match(id, std::regex(R"(Android_[a-z0-9]{8} \(Pixel 7\))"))) << id;
    // The four fields that open every record here: room, player count, device ID and nickname. The
    // ID comes from the component, since its eight random characters differ between runs.
    const auto head = [&] {
        return Form{{"entry.321745796", "Lab"},
                    {"entry.1792409009", "2"},
                    {"entry.958523696", id},
                    {"entry.796464402", "Ann_021"}};
    };
    // An event record carries four more fields after the head, with the message third among them.
    // The join record has the message alone, so it is built separately below.
    const auto eventRecord = [&](const char* status, const char* viewMode, const char* message,
                                 const char* modes) {
        Form form = head();
        form.push_back({"entry.1921521271", status});
        form.push_back({"entry.1423252247", viewMode});
        form.push_back({"entry.1958559244", message});
        form.push_back({"entry.695748110", modes});
        return form;
    };

    std::vector<Form> joins = WithMessage(room.server.Forms(), "Joined Room.");
    ASSERT_EQ(joins.size(), 1u);
    const double joinedAt = TakeSeconds(joins[0]);
    Form join = head();
    join.push_back({"entry.1958559244", "Joined Room."});
    EXPECT_THAT(joins[0], ::testing::ElementsAreArray(join));
    EXPECT_GE(joinedAt, 0.0);
    EXPECT_LE(joinedAt, room.a.GetClock().RealTimeSinceStartup());

    std::vector<Form> resets = WithMessage(room.server.Forms(), "Room Mode Update");
    ASSERT_EQ(resets.size(), 1u);
    TakeSeconds(resets[0]);
    // The separator after the last mode is part of the expected text, and so is the capital in
    // "False".
    EXPECT_THAT(resets[0],
                ::testing::ElementsAreArray(eventRecord("unsupported", "1", "Room Mode Update",
                                                        "party: False, wordgames: False, ")));

    // A view-mode change, then a mode switched on.
    mode.Switch(ARModeManager::AR_MODE);
    ASSERT_TRUE(room.RunUntilSent(3));
    std::vector<Form> switches = WithMessage(room.server.Forms(), "AR Mode Update");
    ASSERT_EQ(switches.size(), 1u);
    TakeSeconds(switches[0]);
    EXPECT_THAT(switches[0],
                ::testing::ElementsAreArray(eventRecord("supported", "0", "AR Mode Update",
                                                        "party: False, wordgames: False, ")));
    scene.modeManager->ToggleModeObjects(1);
    ASSERT_TRUE(room.RunUntilSent(4));
    std::vector<std::string> modeTexts;
    for (const Form& form : WithMessage(room.server.Forms(), "Room Mode Update")) {
        modeTexts.push_back(Value(form, "entry.695748110"));
    }
    // Matched in any order, because the two updates came in separate requests and their order of
    // arrival is not what is tested.
    EXPECT_THAT(modeTexts, ::testing::UnorderedElementsAre("party: False, wordgames: False, ",
                                                           "party: True, wordgames: False, "));

    // Leaving: the record is put together as it is sent, and still arrives,
    // answered, after the room is left and the scene is gone.
    const double leftAt = room.a.GetClock().RealTimeSinceStartup();
    scene.usageLog->SendLog("Leaving Room.");
    // Changed after the record was made: the expected head still has Ann_021, so a record that
    // read the nickname late would fail the comparison.
    LogRoom::client(room.a).SetNickname("Ann_999");
    ASSERT_TRUE(LogRoom::client(room.a).LeaveRoom(false));
    room.a.GetWorld().DestroySceneObjects();
    EXPECT_FALSE(LogManager::Instance(room.a));
    ASSERT_TRUE(room.RunUntilSent(5));
    std::vector<Form> leaves = WithMessage(room.server.Forms(), "Leaving Room.");
    ASSERT_EQ(leaves.size(), 1u);
    // The text holds at most seven significant digits, so the time comes back rounded: 12.34567
    // can be off by 0.000005, which is within the tolerance.
    EXPECT_NEAR(TakeSeconds(leaves[0]), leftAt, 1e-5);
    EXPECT_THAT(leaves[0],
                ::testing::ElementsAreArray(eventRecord("supported", "0", "Leaving Room.",
                                                        "party: True, wordgames: False, ")));

    // Twenty more frames give a late or repeated record the chance to show up before the totals
    // are checked.
    room.net.Run(20);
    EXPECT_EQ(room.server.Count(), 5u);
    EXPECT_EQ(LinesOf(room.log, LogManager::SENT_LINE), 5u);
}

// The records a phone's usage log posts, as the embedded server's collector
// stored them: every column as the record carried it.
TEST(LogManager, RecordsLandInTheEmbeddedServersCollectorWithTheValuesPosted) {
    // Declared before the server, so the folder is removed only after the server that keeps its
    // database there is gone.
    testing::TempFolder folder{"vellumbra-collector"};
    const std::string path = (folder.Path() / "usage.sqlite3").string();
    auto server = app::EmbeddedServer::Start(0, path);
    ASSERT_TRUE(server.IsOk()) << server.ErrorMessage();
    ASSERT_NE(server.Value()->AdminPort(), 0);
    LogRoom room;
    // Replaces the endpoint that LogRoom set to its own form server. That server's count of zero
    // further down shows that no record went to the old address.
    ASSERT_TRUE(room.a.Service<HttpPoster>().SetEndpoint(server.Value()->UsageEndpoint()));
    testing::ViewMode mode(room.a, ARModeManager::SCREEN_MODE);
    LogScene scene(room.a);
    // RunUntilSent() would not finish here: it also waits for forms at the room's own server,
    // which gets none. The log lines alone tell that both posts were answered.
    ASSERT_TRUE(StepUntil([&] { room.net.Frame(); },
                          [&] { return LinesOf(room.log, LogManager::SENT_LINE) >= 2; }));
    // Read after both records were answered, so it is an upper bound for the seconds stored in
    // either row.
    const double sentBy = room.a.GetClock().RealTimeSinceStartup();
    EXPECT_EQ(room.server.Count(), 0u);

    sqlite3* db = nullptr;
    // A second, read-only connection: the embedded server is still running on the same database.
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* rows = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT room, player_count, device_id, nickname, ar_status, "
                                 "view_mode, message, room_modes, seconds FROM usage_records "
                                 "ORDER BY message",
                                 -1, &rows, nullptr),
              SQLITE_OK);
    std::vector<std::vector<std::string>> stored;
    while (sqlite3_step(rows) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int i = 0; i < 9; ++i) {
            const unsigned char* text = sqlite3_column_text(rows, i);
            // SQLite returns a null pointer for a NULL column. Writing it as "NULL" keeps a column
            // the record did not carry apart from one stored as empty text.
            row.push_back(text ? reinterpret_cast<const char*>(text) : "NULL");
        }
        stored.push_back(row);
    }
    sqlite3_finalize(rows);
    sqlite3_close(db);

    ASSERT_EQ(stored.size(), 2u);
    const std::string id = scene.usageLog->DeviceID();
    for (auto& row : stored) {
        // Seconds since start: the device's real time as decimal text.
        const double seconds = std::stod(row.back());
        EXPECT_GE(seconds, 0.0);
        EXPECT_LE(seconds, sentBy);
        row.pop_back();
    }
    // The query sorts by message, and "Joined Room." comes before "Room Mode Update", so the join
    // is the first row whichever was stored first. It carries no status, view mode or room modes,
    // hence the three NULL columns.
    EXPECT_THAT(stored[0],
                ElementsAre("Lab", "2", id, "Ann_021", "NULL", "NULL", "Joined Room.", "NULL"));
    EXPECT_THAT(stored[1], ElementsAre("Lab", "2", id, "Ann_021", "unsupported", "1",
                                       "Room Mode Update", "party: False, wordgames: False, "));
}

// Tries each way to a record in turn: the start, the room-mode event, the view-mode event and a
// direct call. In PC mode none of them may reach the poster.
TEST(LogManager, PostsNothingInPCMode) {
    testing::FormServer server;
    testing::TestDevice device{"desktop"};
    LogCapture log{device->GetLog()};
    HttpPoster& poster = device->Service<HttpPoster>();
    ASSERT_TRUE(poster.SetEndpoint(server.Url("/form")));
    testing::ViewMode mode(*device, ARModeManager::PC_MODE);
    Handle<LogManager> usageLog =
        device->GetWorld().CreateObject("Log")->AddComponent<LogManager>();

    device->StepFrames(3);
    RoomEnvironmentManager::RoomModeUpdate(*device).Raise();
    mode.Switch(ARModeManager::PC_MODE);
    usageLog->SendLog("Leaving Room.");
    EXPECT_EQ(poster.InFlight() + poster.Waiting(), 0u);

    // A form of the test's own, answered, shows that nothing went before it.
    bool answered = false;
    ASSERT_TRUE(poster.PostForm({{"sentinel", "1"}}, [&](const HttpAnswer&) { answered = true; }));
    ASSERT_TRUE(StepUntil(*device, [&] { return answered; }));
    EXPECT_THAT(server.Forms(), ElementsAre(Form{{"sentinel", "1"}}));
    // The sentinel was answered and still left no such line, so the other tests can take the line
    // as a sign of the log's own records.
    EXPECT_EQ(LinesOf(log, LogManager::SENT_LINE), 0u);

    // The identity is still set up: a desktop build has no device type.
    EXPECT_TRUE(std::regex_match(usageLog->DeviceID(), std::regex(R"(_[a-z0-9]{8} \(desktop\))")))
        << usageLog->DeviceID();
    // The ID is expected in the settings as well, which is where the next run finds it.
    EXPECT_EQ(device->GetSettings().GetString("deviceid"), usageLog->DeviceID());
}

// The name becomes the test's suffix, and the pattern has to match the entire ID, not just a part
// of it.
struct IdentityCase {
    const char* Name;
    engine::DeviceProfile Profile;
    const char* Pattern;
};

class LogManagerIdentity : public ::testing::TestWithParam<IdentityCase> {};

// Runs the same device twice over one data folder. The ID has random characters, so equal IDs in
// both runs mean that the second read the stored one.
TEST_P(LogManagerIdentity, IsMadeOnceStoredAndSentAgainOnTheNextRun) {
    const IdentityCase& c = GetParam();
    testing::FormServer server;
    testing::TestDevice device{"identity", c.Profile};
    std::vector<std::string> ids;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        if (run > 0) {
            device.Restart();
        }
        // Made inside the loop because a restart replaces the device: the capture and the view
        // mode belong to this run's device and are gone before the next restart destroys it.
        LogCapture log{device->GetLog()};
        ASSERT_TRUE(device->Service<HttpPoster>().SetEndpoint(server.Url("/form")));
        testing::ViewMode mode(*device, ARModeManager::SCREEN_MODE);
        Handle<LogManager> usageLog =
            device->GetWorld().CreateObject("Log")->AddComponent<LogManager>();
        // The capture is new in each run, so one line means this run's join record. No mode
        // manager exists here to add an update.
        ASSERT_TRUE(StepUntil(*device, [&] { return LinesOf(log, LogManager::SENT_LINE) == 1; }));
        ids.push_back(usageLog->DeviceID());
        EXPECT_EQ(device->GetSettings().GetString("deviceid"), usageLog->DeviceID());
    }
    EXPECT_TRUE(std::regex_match(ids[0], std::regex(c.Pattern))) << ids[0];
    EXPECT_EQ(ids[1], ids[0]);
    // The server outlives the restart, so it holds one record from each run.
    ASSERT_EQ(server.Count(), 2u);
    EXPECT_EQ(Value(server.Forms()[0], "entry.958523696"), ids[0]);
    EXPECT_EQ(Value(server.Forms()[1], "entry.958523696"), ids[0]);
}

INSTANTIATE_TEST_SUITE_P(
    Platforms, LogManagerIdentity,
    ::testing::Values(IdentityCase{"Android", Phone(), R"(Android_[a-z0-9]{8} \(Pixel 7\))"},
                      IdentityCase{"Editor", Editor(), R"(Editor_[a-z0-9]{8} \(desktop\))"},
                      IdentityCase{"Desktop", {}, R"(_[a-z0-9]{8} \(desktop\))"}),
    [](const auto& info) { return std::string(info.param.Name); });

// Each device has its own data folder, so no stored ID can carry over and a difference has to come
// from how the ID is made. One frame is enough for the component's start to make it.
TEST(LogManager, DevicesWithTheSameGameSeedMakeDifferentIdentities) {
    std::vector<std::string> ids;
    for (const char* name : {"first", "second", "third"}) {
        testing::TestDevice device{name};
        Handle<LogManager> usageLog =
            device->GetWorld().CreateObject("Log")->AddComponent<LogManager>();
        device->StepFrame();
        ids.push_back(usageLog->DeviceID());
    }
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_NE(ids[1], ids[2]);
    EXPECT_NE(ids[0], ids[2]);
}

TEST(LogManager, AStoredIdentityThatIsNotTextIsReplaced) {
    testing::TestDevice device{"identity"};
    // Stored before the component exists, so that its start finds a number where it expects text.
    // The new ID then has to overwrite it under the same key.
    device->GetSettings().SetInt("deviceid", 7);
    LogCapture log{device->GetLog()};
    Handle<LogManager> usageLog =
        device->GetWorld().CreateObject("Log")->AddComponent<LogManager>();
    device->StepFrame();
    EXPECT_TRUE(std::regex_match(usageLog->DeviceID(), std::regex(R"(_[a-z0-9]{8} \(desktop\))")));
    EXPECT_EQ(device->GetSettings().GetString("deviceid"), usageLog->DeviceID());
    EXPECT_TRUE(log.Contains(
        "The stored \"deviceid\" is empty or not text; a new device identity replaces it"));
}

struct FailureCase {
    const char* Name;
    std::string Path;   // empty: a port nothing listens on
    std::string Error;  // empty: the transport's text
};

class LogManagerFailure : public ::testing::TestWithParam<FailureCase> {};

// Each case makes the join record's post fail, by an error status or a refused connection, and
// then checks that the failure is logged once and the record is not tried again.
TEST_P(LogManagerFailure, IsLoggedWithItsErrorTextAndDropped) {
    const FailureCase& c = GetParam();
    testing::FormServer server;
    testing::TestDevice device{"failure", Phone()};
    LogCapture log{device->GetLog()};
    HttpPoster& poster = device->Service<HttpPoster>();
    std::string endpoint = server.Url(c.Path);
    if (c.Path.empty()) {
        // The server's own port, once it is gone, takes no connection.
        testing::FormServer closed;
        // The port is free again when this block ends and the destructor has stopped the server.
        // The outer server stays up on another port and should receive nothing.
        endpoint = closed.Url("/form");
    }
    ASSERT_TRUE(poster.SetEndpoint(endpoint));
    testing::ViewMode mode(*device, ARModeManager::SCREEN_MODE);
    device->GetWorld().CreateObject("Log")->AddComponent<LogManager>();

    const std::string failed = "Form post failed: ";
    auto failure = [&] {
        for (const std::string& text : log.Texts()) {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test. The result is the text after the prefix, or empty while no failure has been
            // logged.
            if (text.rfind(failed, 0) == 0) {
                return text.substr(failed.size());
            }
        }
        return std::string();
    };
    ASSERT_TRUE(StepUntil(*device, [&] { return !failure().empty(); }));
    const std::string error = failure();
    if (!c.Error.empty()) {
        EXPECT_EQ(error, c.Error);
    }
    EXPECT_TRUE(log.ContainsAt(engine::LogLevel::Info, error)) << error;

    // Dropped: nothing is sent again, and nothing waits.
    for (int i = 0; i < 50; ++i) {
        device->StepFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A refused status still counts as one arrival, because the server records a form before it
    // answers. More than one would mean a retry.
    EXPECT_EQ(server.Count(), c.Path.empty() ? 0u : 1u);
    EXPECT_EQ(poster.InFlight() + poster.Waiting(), 0u);
    EXPECT_EQ(LinesOf(log, LogManager::SENT_LINE), 0u);
    // The error also stands on a line of its own: "Form post failed: HTTP status 500" is not equal
    // to "HTTP status 500", so only the bare line counts.
    EXPECT_EQ(LinesOf(log, error), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, LogManagerFailure,
    ::testing::Values(FailureCase{"Status500", "/status/500", "HTTP status 500"},
                      FailureCase{"Status404", "/status/404", "HTTP status 404"},
                      FailureCase{"Status400", "/status/400", "HTTP status 400"},
                      FailureCase{"Refused", "", ""}),
    [](const auto& info) { return std::string(info.param.Name); });

// Three triggers follow one another without an endpoint: the start, a direct call and a view-mode
// change. The notice may appear for the first of them but must not repeat.
TEST(LogManager, WithoutAnEndpointNothingIsPostedAndOneLineSaysSo) {
    testing::TestDevice device{"unset", Phone()};
    LogCapture log{device->GetLog()};
    testing::ViewMode mode(*device, ARModeManager::SCREEN_MODE);
    Handle<LogManager> usageLog =
        device->GetWorld().CreateObject("Log")->AddComponent<LogManager>();
    device->StepFrame();
    usageLog->SendLog("Room Mode Update");
    mode.Switch(ARModeManager::SCREEN_MODE);
    device->StepFrames(5);

    // One line, whatever else the view mode's set-up logs.
    std::vector<std::string> texts = log.Texts();
    // Counted by equality, so other lines do not disturb the result; on failure the entire log is
    // printed.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), std::string(NO_ENDPOINT)), 1) << ::testing::PrintToString(texts);
    EXPECT_THAT(usageLog->BaseURL(), IsEmpty());
    EXPECT_EQ(device->Service<HttpPoster>().InFlight(), 0u);
}

}  // namespace
}  // namespace vellumbra
