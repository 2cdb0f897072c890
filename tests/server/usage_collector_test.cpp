// The usage collector: the usage log's form posts checked, limited per
// address and stored in SQLite with the exact values posted, its errors, and
// a server killed during a stream of posts.

#include "server/admin/usage_collector.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "admin_fixture.hpp"
#include "server/admin/admin_server.hpp"
#include "support/server_process.hpp"
#include "support/temp_folder.hpp"

namespace vellumbra::admin::testing {
namespace {

using ::testing::HasSubstr;
using vellumbra::testing::TempFolder;

// The join record's fields after the room name, and before its seconds.
const std::string JOIN_AFTER_ROOM =
    "&entry.1792409009=2&entry.958523696=Android_ab12cd34+%28Pixel+7%29"
    "&entry.796464402=Ann_021&entry.1958559244=Joined+Room.";
// The body is percent-encoded: %C3%A9 is é in UTF-8 and + is a space, so the room reads "Café Lab"
// once decoded.
const std::string JOIN =
    "entry.321745796=Caf%C3%A9+Lab" + JOIN_AFTER_ROOM + "&entry.705763510=3.141593";

// The room is spliced in without encoding, so a case can pass a broken escape or bytes that are
// not UTF-8.
std::string JoinWithRoom(const std::string& room) {
    return "entry.321745796=" + room + JOIN_AFTER_ROOM + "&entry.705763510=1";
}
// The seconds go in as given, which lets a case send a word and the kill test send a record's id.
std::string JoinWithSeconds(const std::string& seconds) {
    return "entry.321745796=Lab" + JOIN_AFTER_ROOM + "&entry.705763510=" + seconds;
}

// An event record with its fields in another order than the log sends them.
const std::string EVENT =
    "entry.1958559244=Room+Mode+Update&entry.695748110=party%3A+True%2C+wordgames%3A+False%2C+"
    "&entry.321745796=Lab&entry.1792409009=1&entry.958523696=_x&entry.796464402=B%26o_000"
    "&entry.1921521271=unsupported&entry.1423252247=1&entry.705763510=12.5";

// Every stored record, its columns joined by '|' (NULL as "-"), in order.
std::vector<std::string> StoredRows(const std::string& path) {
    // This connection is separate from the server's, so it sees what was committed to the file and
    // not what the server holds in memory. Failures are EXPECTs because a function that returns a
    // value cannot use ASSERT.
    sqlite3* db = nullptr;
    std::vector<std::string> rows;
    // Read-only, so a missing file fails here instead of being created empty.
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(
        sqlite3_prepare_v2(db,
                           "SELECT room, player_count, device_id, nickname, ar_status, view_mode,"
                           " message, room_modes, seconds FROM usage_records ORDER BY id",
                           -1, &statement, nullptr),
        SQLITE_OK)
        << sqlite3_errmsg(db);
    // If the prepare failed, the statement is null and the result is an empty list.
    while (statement && sqlite3_step(statement) == SQLITE_ROW) {
        std::string row;
        // The count must match the nine columns selected above.
        for (int i = 0; i < 9; ++i) {
            // SQLite hands back any column as text, and null for a NULL. The text is valid until
            // the next step, hence the copy into the row.
            const unsigned char* text = sqlite3_column_text(statement, i);
            if (i > 0) {
                row += '|';
            }
            row += text ? reinterpret_cast<const char*>(text) : "-";
        }
        rows.push_back(row);
    }
    // The statement goes first: sqlite3_close refuses to close a connection that still has one.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

TEST(UsageForm, ReadsBothRecordKindsInAnyOrderWithTheirExactText) {
    auto join = ParseUsageForm(JOIN);
    ASSERT_TRUE(join.IsOk()) << join.ErrorMessage();
    EXPECT_EQ(join->Room, "Caf\xC3\xA9 Lab");
    EXPECT_EQ(join->DeviceId, "Android_ab12cd34 (Pixel 7)");
    // Compared as text: a round trip through a double could print other digits.
    EXPECT_EQ(join->Seconds, "3.141593");
    // A field that a join record lacks is an empty optional, not an empty string.
    EXPECT_FALSE(join->ViewMode.has_value());
    auto event = ParseUsageForm(EVENT);
    ASSERT_TRUE(event.IsOk()) << event.ErrorMessage();
    // The post had B%26o: the escaped & is decoded after the fields are split, so it does not end
    // the nickname.
    EXPECT_EQ(event->Nickname, "B&o_000");
    // The trailing comma and space belong to the posted text and must survive.
    EXPECT_EQ(event->RoomModes, "party: True, wordgames: False, ");
    EXPECT_EQ(event->ViewMode, "1");
}

TEST(UsageForm, RefusesMalformedPostsWithTheReason) {
    // A join with one event field added counts as an event and then lacks its AR status. %E9t is a
    // Latin-1 é, and %ED%A0%80 encodes a surrogate, which UTF-8 forbids. %G1 and a % with nothing
    // after it are not escapes at all.
    const std::pair<std::string, const char*> cases[] = {
        {"", "The post is empty"},
        {JOIN + "&entry.321745796=again", "entry.321745796 (room name) appears twice."},
        {JOIN + "&name=x", "'name' is not a field of a usage record."},
        {JOIN + "&entry.1=x", "'entry.1' is not a field of a usage record."},
        {"entry.321745796=Lab", "entry.1792409009 (player count) is missing."},
        {JOIN + "&entry.1423252247=1", "entry.1921521271 (AR status) is missing."},
        {JoinWithRoom("%E9t%C3"), "The form is not UTF-8."},
        {JoinWithRoom("%ED%A0%80"), "The form is not UTF-8."},
        {JoinWithRoom("%G1"), "broken %-escape"},
        {JoinWithRoom("50%"), "broken %-escape"},
        {"entry.1792409009=two&entry.958523696=x&entry.796464402=n&entry.1958559244=m"
         "&entry.705763510=1&entry.321745796=L",
         "The player count is not a whole number."},
        {JoinWithSeconds("soon"), "The seconds since start are not a number."},
    };
    for (const auto& [body, reason] : cases) {
        auto parsed = ParseUsageForm(body);
        ASSERT_FALSE(parsed.IsOk()) << body;
        EXPECT_THAT(parsed.ErrorMessage(), HasSubstr(reason)) << body;
    }
}

TEST(PostRateLimit, LetsABurstThroughThenTheSustainedRatePerAddress) {
    // Two posts a second with a burst of three; the second argument of Admit is the time in
    // milliseconds.
    PostRateLimit limit(2.0, 3.0);
    int admitted = 0;
    for (int i = 0; i < 10; ++i) {
        admitted += limit.Admit("10.0.0.1", 0) ? 1 : 0;
    }
    EXPECT_EQ(admitted, 3);
    EXPECT_TRUE(limit.Admit("10.0.0.2", 0)) << "another address has its own burst";
    // After 400 ms at 2 per second the address has earned 0.8 of a post, too little for one.
    EXPECT_FALSE(limit.Admit("10.0.0.1", 400));
    // At 500 ms it has earned exactly one, so the refused tries in between cost it nothing.
    EXPECT_TRUE(limit.Admit("10.0.0.1", 500));
}

// Runs a real admin server over a usage store in a folder of its own for each test. Members are
// destroyed in reverse order, so the listener goes before the collector that its config points to,
// and the folder goes last. Keep that order when adding members.
class UsageEndpointTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto store = UsageStore::Open(Path);
        ASSERT_TRUE(store.IsOk()) << store.ErrorMessage();
        Collector = std::make_unique<UsageCollector>(std::move(store).Value());
        AdminServer::Config config;
        config.Usage = Collector.get();
        auto started = AdminServer::Start(std::move(config), Board, Metrics);
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without a
        // listener.
        ASSERT_TRUE(started.IsOk()) << started.ErrorMessage();
        Listener = std::move(started).Value();
    }

    TempFolder Folder{"vellumbra-usage"};
    std::string Path = (Folder.Path() / "usage.sqlite3").string();
    net::ServerMetrics Metrics;
    AdminBoard Board;
    std::unique_ptr<UsageCollector> Collector;
    std::unique_ptr<AdminServer> Listener;
};

TEST_F(UsageEndpointTest, StoresPostsAndAnswersEveryErrorWithItsStatus) {
    // The good posts come first and the refused ones after them, so the rows read below show
    // whether a refusal left anything behind. The 413 case has an empty text, which matches any
    // body: its status alone is checked.
    const struct {
        const char* Method;
        std::string Body;
        int Status;
        const char* Says;
    } cases[] = {
        {"POST", JOIN, 200, "stored"},
        {"POST", EVENT, 200, "stored"},
        {"POST", "entry.321745796=Lab", 400, "is missing"},
        {"POST", std::string(17 * 1024, 'a'), 413, ""},
        {"PUT", JOIN, 405, "takes POST"},
        {"GET", "", 405, "takes POST"},
    };
    for (const auto& c : cases) {
        Answer answer = Request(Listener->Port(), c.Method, "/usage", {}, c.Body);
        // The body is cut to 40 characters to keep the 17 KB one out of a failure message.
        EXPECT_EQ(answer.Status, c.Status) << c.Method << " " << c.Body.substr(0, 40);
        EXPECT_THAT(answer.Body, HasSubstr(c.Says));
    }
    // Another content type is refused even with a good form.
    httplib::Client client("127.0.0.1", Listener->Port());
    auto json = client.Post("/usage", JOIN, "application/json");
    // The result is empty when no answer came, and reading its status would then be invalid.
    ASSERT_TRUE(json);
    EXPECT_EQ(json->status, 415);

    // Exactly two rows, so none of the refused posts was stored. The join has NULL in the four
    // event columns' places that it did not send: AR status, view mode and room modes show as "-".
    EXPECT_THAT(
        StoredRows(Path),
        ::testing::ElementsAre(
            "Caf\xC3\xA9 Lab|2|Android_ab12cd34 (Pixel 7)|Ann_021|-|-|Joined Room.|-|3.141593",
            "Lab|1|_x|B&o_000|unsupported|1|Room Mode Update|party: True, wordgames: "
            "False, |12.5"));
    nlohmann::json summary = JsonOf(Request(Listener->Port(), "GET", "/api/usage"));
    EXPECT_EQ(summary["records"], 2);
    // Two records but one join: the event from room "Lab" is not counted among the joins.
    ASSERT_EQ(summary["joins"].size(), 1U);
    EXPECT_EQ(summary["joins"][0]["room"], "Caf\xC3\xA9 Lab");
    EXPECT_EQ(summary["joins"][0]["joins"], 1);
    EXPECT_EQ(summary["view_modes"][0]["view_mode"], "1");
    EXPECT_EQ(summary["room_modes"][0]["room_modes"], "party: True, wordgames: False, ");
}

TEST_F(UsageEndpointTest, AFloodFromOneAddressIsRefusedWith429) {
    int refused = 0;
    // The loop ends at the first 429, so the count is 0 or 1. The test fixes no exact limit, just
    // that fewer than 100 quick posts reach it.
    for (int i = 0; i < 100 && refused == 0; ++i) {
        refused += Request(Listener->Port(), "POST", "/usage", {}, JOIN).Status == 429 ? 1 : 0;
    }
    EXPECT_EQ(refused, 1);
}

TEST(UsageStore, RefusesADatabaseOfANewerSchemaAndAFileThatIsNone) {
    TempFolder folder{"vellumbra-usage"};
    std::string path = (folder.Path() / "usage.sqlite3").string();
    // The opened store is a temporary and is gone at the end of this statement, before the plain
    // connection below changes the file.
    ASSERT_TRUE(UsageStore::Open(path).IsOk());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // Raises the stored version from 1 to 2, as a later server would leave it.
    ASSERT_EQ(sqlite3_exec(db, "UPDATE schema_version SET version = 2", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    auto newer = UsageStore::Open(path);
    ASSERT_FALSE(newer.IsOk());
    EXPECT_THAT(newer.ErrorMessage(), HasSubstr("has schema 2, newer than this server's 1"));

    std::string text = (folder.Path() / "notes.txt").string();
    // This stream is a temporary too, so the text is flushed and the file closed before Open reads
    // it.
    std::ofstream(text) << "not a database, only some text that is long enough to look like one";
    auto none = UsageStore::Open(text);
    ASSERT_FALSE(none.IsOk());
    EXPECT_THAT(none.ErrorMessage(), HasSubstr("notes.txt"));
}

// Every post the server answered 200 before a kill -9 is in the database,
// which opens as a database should.
TEST(UsageCollectorProcess, AKillDuringAStreamOfPostsKeepsEveryAnsweredRecord) {
    TempFolder folder{"vellumbra-usage"};
    std::string path = (folder.Path() / "usage.sqlite3").string();
    vellumbra::testing::ServerProcess server;
    // Port 0 lets the system pick a free admin port, which is then read from the server's output.
    ASSERT_NE(server.StartOnLoopback({"--admin-port", "0", "--usage-db", path}), 0)
        << server.Error << server.Output;
    ASSERT_TRUE(server.WaitFor("admin listening on 127.0.0.1:", 5000)) << server.Output;
    std::string marker = "admin listening on 127.0.0.1:";
    // stoi stops at the first character that is not a digit, so later output does no harm.
    auto port = static_cast<std::uint16_t>(
        std::stoi(server.Output.substr(server.Output.find(marker) + marker.size())));

    // The main thread polls this count while the posters raise it, hence the atomic; the list of
    // ids has a mutex.
    std::atomic<int> answered{0};
    std::atomic<bool> stop{false};
    std::vector<int> stored;
    std::mutex storedMutex;
    // Several posters at once, together under the per-address rate.
    std::vector<std::thread> posters;
    // Each poster waits 200 ms after a post, so three of them send at most 15 a second.
    for (int t = 0; t < 3; ++t) {
        posters.emplace_back([&, t] {
            httplib::Client client("127.0.0.1", port);
            // Bounds the wait for an answer that a killed server will not send, so the joins below
            // can finish.
            client.set_read_timeout(2, 0);
            for (int i = 0; !stop; ++i) {
                // Ids stay distinct while a poster sends fewer than 100000: the third post of
                // poster 1 is 100002.
                int id = t * 100000 + i;
                std::string body = JoinWithSeconds(std::to_string(id));
                auto result = client.Post("/usage", body, "application/x-www-form-urlencoded");
                // A post without an answer is not noted. It may or may not be in the database, and
                // either is right.
                if (result && result->status == 200) {
                    std::lock_guard lock(storedMutex);
                    stored.push_back(id);
                    ++answered;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        });
    }
    for (int i = 0; i < 400 && answered < 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The kill comes before the stop flag, while the posters are still sending.
    server.Kill();
    stop = true;
    for (auto& poster : posters) {
        poster.join();
    }
    // Without enough answered posts the checks below would prove little.
    ASSERT_GE(answered.load(), 20);

    std::set<std::string> seconds;
    for (const std::string& row : StoredRows(path)) {
        // The seconds are the last column, so a row ending in "|100002" gives the id 100002.
        seconds.insert(row.substr(row.rfind('|') + 1));
    }
    // Checked in one direction: extra rows are allowed, as a record may be stored and the server
    // killed before it answers.
    for (int id : stored) {
        EXPECT_TRUE(seconds.count(std::to_string(id)))
            << "record " << id << " was answered 200 but is gone";
    }
    auto reopened = UsageStore::Open(path);
    EXPECT_TRUE(reopened.IsOk()) << reopened.ErrorMessage();
}

}  // namespace
}  // namespace vellumbra::admin::testing
