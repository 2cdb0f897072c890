// The admin listener over the in-process network: every endpoint's answers
// and errors, the metrics against the counters after a scripted session, and
// the operator's kick and close as the affected clients see them.

#include "server/admin/admin_server.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "admin_fixture.hpp"
#include "net/room_pump.hpp"
#include "prometheus_text.hpp"
#include "server/admin/metrics_text.hpp"

namespace vellumbra::admin::testing {
namespace {

using net::testing::Device;
using net::testing::RoomPump;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Runs a real HTTP listener against a room server on the in-process network and compares its
// answers with what the clients see. Each request travels on a thread of its own while the test
// thread plays the room thread, running frames and pumping the board until the answer is there.
// The board is the link between the two: it shows the listener the server's state and lets the
// operator's kicks and closes reach the server. Every fixture test starts with Alice and Bob in
// the room "Hall", and the token rules are checked separately without a listener.
constexpr const char* TOKEN = "s3cret-token";

class AdminServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The metrics are attached before anyone connects, so the counts include the fixture's own
        // traffic: two Hellos, one CreateRoom from Alice and one JoinRoom from Bob.
        Pump.Net.Server().SetMetrics(&Metrics);
        Board.MarkBound();
        _listener = StartListener(TOKEN);
        ASSERT_TRUE(_listener);
        Alice = &Pump.Add("alice");
        Bob = &Pump.Add("bob");
        ASSERT_TRUE(Pump.Enter(*Alice, "Hall", "alice_000"));
        ASSERT_TRUE(Pump.Enter(*Bob, "Hall", "bob_111"));
        // Pumps the board once with both peers in the room, before the first request is made.
        Publish();
    }

    // A null token starts a listener with no token configured. The helper returns a value, so it
    // cannot use ASSERT; on failure it records the error and returns null, which callers must
    // check.
    std::unique_ptr<AdminServer> StartListener(const char* token) {
        AdminServer::Config config;
        config.Token = AdminToken::Load("", token).Value();
        auto started = AdminServer::Start(std::move(config), Board, Metrics);
        EXPECT_TRUE(started.IsOk()) << (started.IsOk() ? "" : started.ErrorMessage());
        return started.IsOk() ? std::move(started).Value() : nullptr;
    }

    // The room thread's turn: one frame and the board's pump.
    void Publish() {
        Pump.Frame();
        // The frame comes first, so the board is pumped with the server's state after that frame.
        // This is the only place where the board is pumped, so running Pump alone does not update
        // it.
        Board.Pump(Pump.Net.Server(), nullptr, Pump.Now);
    }

    Answer Ask(const std::string& method, const std::string& path, const std::string& token = {},
               const std::string& body = {}) {
        // A request that waits for the room thread would time out if this thread merely blocked,
        // so Publish runs repeatedly until the answer arrives. The server itself is still used
        // from the test thread only.
        return Request(_listener->Port(), method, path, token, body, [this] { Publish(); });
    }

    // Finds the connection id that the kick endpoint takes, which is not the peer's number within
    // its room. A missing nickname is recorded as a failure and gives 0.
    std::uint32_t ConnectionOf(const std::string& nickname) {
        nlohmann::json room = JsonOf(Ask("GET", "/api/rooms/Hall"));
        for (const auto& peer : room["peers"]) {
            if (peer["nickname"] == nickname) {
                return peer["id"].get<std::uint32_t>();
            }
        }
        ADD_FAILURE() << "no peer " << nickname << " in " << room.dump();
        return 0;
    }

    RoomPump Pump;
    net::ServerMetrics Metrics;
    AdminBoard Board;
    Device* Alice = nullptr;
    Device* Bob = nullptr;

private:
    // Declared last and therefore destroyed first, while the board and the metrics it was started
    // with still exist.
    std::unique_ptr<AdminServer> _listener;
};

struct EndpointCase {
    const char* Method;
    const char* Path;
    const char* Token;
    int Status;
    // A part of the body that has to be present, not the whole answer.
    const char* Says;
};

TEST_F(AdminServerTest, EveryEndpointAnswersAndRefusesAsDocumented) {
    // All cases run in turn against the same room, which works only because none of them succeeds
    // in changing it. The refused tokens include one that differs in its last letter and one that
    // starts with the right token, so neither a length check nor a prefix match would be enough.
    const EndpointCase cases[] = {
        {"GET", "/healthz", "", 200, "ok"},
        {"GET", "/", "", 200, "<title>Vellumbra room server</title>"},
        {"GET", "/readyz", "", 200, "ready"},
        {"POST", "/healthz", "", 405, "takes GET, not POST"},
        {"DELETE", "/metrics", "", 405, "takes GET"},
        {"GET", "/metrics", "", 200, "vellumbra_rooms 1"},
        {"GET", "/api/rooms", "", 200, R"("name":"Hall")"},
        {"GET", "/api/rooms/Hall", "", 200, R"("nickname":"bob_111")"},
        {"GET", "/api/rooms/Nowhere", "", 404, "No room named 'Nowhere'."},
        {"GET", "/api/rooms/Hall/close", "", 405, "takes POST"},
        {"POST", "/api/rooms/Nowhere/close", TOKEN, 404, "No room named 'Nowhere'."},
        {"POST", "/api/rooms/Hall/close", "", 401, "Authorization: Bearer"},
        {"POST", "/api/rooms/Hall/close", "s3cret-tokem", 401, "Authorization: Bearer"},
        {"POST", "/api/rooms/Hall/close", "s3cret-token-and-more", 401, "Authorization: Bearer"},
        {"POST", "/api/peers/abc/kick", TOKEN, 400, "'abc' is not a connection id."},
        {"POST", "/api/peers/999/kick", TOKEN, 404, "No open connection 999."},
        {"GET", "/api/peers/1/kick", TOKEN, 405, "takes POST"},
        {"GET", "/elsewhere", "", 404, "Nothing at /elsewhere."},
    };
    for (const EndpointCase& c : cases) {
        Answer answer = Ask(c.Method, c.Path, c.Token);
        EXPECT_EQ(answer.Status, c.Status) << c.Method << " " << c.Path << ": " << answer.Body;
        EXPECT_THAT(answer.Body, HasSubstr(c.Says)) << c.Method << " " << c.Path;
    }
    // Refused requests changed nothing.
    EXPECT_TRUE(Alice->Client.IsInRoom());
    EXPECT_TRUE(Bob->Client.IsInRoom());
}

TEST_F(AdminServerTest, BodiesOverTheLimitAreRefused) {
    // The token is valid, so the 413 can only come from the body's 17408 bytes.
    Answer answer = Ask("POST", "/api/rooms/Hall/close", TOKEN, std::string(17 * 1024, 'x'));
    EXPECT_EQ(answer.Status, 413);
    EXPECT_TRUE(Alice->Client.IsInRoom());
}

TEST_F(AdminServerTest, WriteEndpointsSayHowToSetATokenWhenNoneIsConfigured) {
    // A second listener runs beside the fixture's own on the same board and metrics. Ask always
    // talks to the fixture's listener, so the requests below go to this one's port directly.
    auto open = StartListener(nullptr);
    ASSERT_TRUE(open);
    for (const char* path : {"/api/rooms/Hall/close", "/api/peers/1/kick"}) {
        Answer answer = Request(open->Port(), "POST", path, TOKEN, {}, [this] { Publish(); });
        // The answer is 403 although a token is sent: with none configured no token can be right,
        // which differs from the 401 for a wrong one.
        EXPECT_EQ(answer.Status, 403) << path;
        EXPECT_THAT(answer.Body, HasSubstr("--admin-token-file FILE"));
        EXPECT_THAT(answer.Body, HasSubstr("VELLUMBRA_ADMIN_TOKEN"));
    }
    EXPECT_TRUE(Alice->Client.IsInRoom());
}

TEST_F(AdminServerTest, MetricsMatchTheCountersAfterAScriptedSession) {
    Device& carol = Pump.Add("carol");
    ASSERT_TRUE(Pump.Connect(carol));
    // IsOk says only that the request could be made. The refusal comes back later and appears in
    // Carol's log, which the next line waits for.
    ASSERT_TRUE(carol.Client.JoinRoom("Nowhere").IsOk());
    ASSERT_TRUE(Pump.RunUntil([&] { return !carol.TakeLog("join failed").empty(); }));
    ASSERT_TRUE(
        Alice->Client.SetRoomProperties({net::Property{"TimerLength", net::Value(30)}}).IsOk());
    Pump.Run(100);
    // A connection that sends bytes no message decodes from.
    net::ServerCore& core = Pump.Net.Server();
    // This fourth connection never says Hello, which is why the metrics below show four connected
    // peers but three Hellos.
    core.Open(900, Pump.Now);
    const std::uint8_t garbage[] = {0xC1, 0x00};
    core.Receive(900, garbage, Pump.Now);
    // The room thread publishes its view once a second.
    Pump.Run(1000);
    // Pump.Run has moved the clock on without pumping the board, so the board needs this turn to
    // publish the new state.
    Publish();

    Answer answer = Ask("GET", "/metrics");
    ASSERT_EQ(answer.Status, 200);
    PrometheusText metrics(answer.Body);
    EXPECT_EQ(metrics.Type("vellumbra_room_pass_seconds"), "histogram");
    EXPECT_EQ(metrics.Value(R"(vellumbra_messages_received_total{kind="Hello"})"), 3);
    EXPECT_EQ(metrics.Value(R"(vellumbra_messages_received_total{kind="CreateRoom"})"), 1);
    // Bob's join and Carol's refused one: messages are counted as received whatever their outcome.
    EXPECT_EQ(metrics.Value(R"(vellumbra_messages_received_total{kind="JoinRoom"})"), 2);
    EXPECT_EQ(metrics.Value(R"(vellumbra_messages_received_total{kind="SetRoomProperties"})"), 1);
    EXPECT_EQ(metrics.Value(R"(vellumbra_messages_sent_total{kind="Welcome"})"), 3);
    // One for Alice, who created the room, and one for Bob, who joined it; Carol got a refusal
    // instead.
    EXPECT_EQ(metrics.Value(R"(vellumbra_messages_sent_total{kind="RoomJoined"})"), 2);
    // The change goes to both peers, the sender included.
    EXPECT_EQ(metrics.Value(R"(vellumbra_messages_sent_total{kind="PropertiesChanged"})"), 2);
    EXPECT_GT(metrics.Value(R"(vellumbra_received_bytes_total{kind="Hello"})"), 0);
    EXPECT_GT(metrics.Value(R"(vellumbra_sent_bytes_total{kind="RoomJoined"})"), 0);
    EXPECT_EQ(metrics.Value(R"(vellumbra_refusals_total{code="RoomNotFound"})"), 1);
    EXPECT_EQ(metrics.Value(R"(vellumbra_refusals_total{code="RoomFull"})"), 0);
    EXPECT_EQ(metrics.Value("vellumbra_malformed_messages_total"), 1);
    EXPECT_EQ(metrics.Value("vellumbra_rooms"), 1);
    EXPECT_EQ(metrics.Value("vellumbra_peers_in_rooms"), 2);
    // Alice, Bob, Carol and connection 900, which still counts as connected after its malformed
    // message.
    EXPECT_EQ(metrics.Value("vellumbra_peers_connected"), 4);
    EXPECT_EQ(metrics.Value("vellumbra_cache_bytes"), static_cast<double>(core.CacheBytes("Hall")));
    EXPECT_GT(metrics.Value("vellumbra_cache_bytes_largest_room"), 0);
    EXPECT_GT(metrics.Value("process_resident_memory_bytes"), 0);
}

TEST_F(AdminServerTest, AKickedPeerIsToldTheOperatorKickedIt) {
    std::uint32_t alice = ConnectionOf("alice_000");
    Answer answer = Ask("POST", fmt::format("/api/peers/{}/kick", alice), TOKEN);
    EXPECT_EQ(answer.Status, 200) << answer.Body;
    // The 200 answers the operator; the client learns of the kick only as further frames run.
    ASSERT_TRUE(Pump.RunUntil([&] { return !Alice->Client.IsConnected(); }));
    EXPECT_THAT(Alice->TakeLog("disconnected"), Contains("disconnected Kicked"));
    EXPECT_TRUE(Bob->Client.IsInRoom());
    // The 1 is Alice's number in the room, which she entered first, and not the connection id used
    // for the kick.
    EXPECT_THAT(Bob->TakeLog("peer left"), Contains("peer left 1 alice_000"));
}

TEST_F(AdminServerTest, AClosedRoomsPeersAreBackInTheLobbyAndTheNameIsFree) {
    Answer answer = Ask("POST", "/api/rooms/Hall/close", TOKEN);
    EXPECT_EQ(answer.Status, 200) << answer.Body;
    ASSERT_TRUE(
        Pump.RunUntil([&] { return !Alice->Client.IsInRoom() && !Bob->Client.IsInRoom(); }));
    EXPECT_THAT(Alice->TakeLog("left"), Contains("left"));
    // Closing a room differs from a kick here: the peers lose the room but keep their connection,
    // so Bob can create a room below without connecting again.
    EXPECT_TRUE(Alice->Client.IsConnected());
    EXPECT_EQ(JsonOf(Ask("GET", "/api/rooms"))["rooms"].size(), 0U);
    // Nothing of the old room is left: the name makes a new, empty room.
    ASSERT_TRUE(Bob->Client.CreateRoom("Hall", {}).IsOk());
    ASSERT_TRUE(Pump.RunUntil([&] { return Bob->Client.IsInRoom(); }));
    // Bob entered the old room after Alice, who was peer 1 there. Being number 1 himself shows
    // that the numbering began anew.
    EXPECT_EQ(Bob->Client.LocalPeer(), 1);
}

TEST_F(AdminServerTest, ADrainTellsEveryPeerAndRefusesNewcomers) {
    Pump.Net.Server().Drain(Pump.Now);
    // Draining takes two calls: Drain makes the server disconnect its peers and refuse new ones,
    // while MarkDraining makes the readiness endpoint answer 503.
    Board.MarkDraining();
    ASSERT_TRUE(
        Pump.RunUntil([&] { return !Alice->Client.IsConnected() && !Bob->Client.IsConnected(); }));
    for (Device* peer : {Alice, Bob}) {
        // The log is taken once and kept, because both checks must look at the same entries.
        const std::vector<std::string> log = peer->TakeLog();
        EXPECT_THAT(log, Contains("disconnected ServerShutdown"));
        // Everyone goes at once: no one is told of another's departure.
        EXPECT_THAT(log, Not(Contains(StartsWith("peer left"))));
    }
    Device& late = Pump.Add("late");
    // Connect only starts the attempt and succeeds even now; the refusal shows up afterwards as a
    // disconnect in the log.
    ASSERT_TRUE(late.Client.Connect(Pump.Now).IsOk());
    ASSERT_TRUE(Pump.RunUntil([&] { return !late.TakeLog("disconnected").empty(); }));
    Answer ready = Ask("GET", "/readyz");
    EXPECT_EQ(ready.Status, 503);
    EXPECT_THAT(ready.Body, HasSubstr("draining"));
}

TEST_F(AdminServerTest, ReadinessStaysReadyAndSaysSoWhileTheRoomDirectoryIsAway) {
    Board.SetReadyRemark("the room directory at 10.0.0.5:6379 cannot be reached");
    Answer away = Ask("GET", "/readyz");
    // The remark changes the text but not the status, so a probe that looks only at the status
    // still sees a ready server.
    EXPECT_EQ(away.Status, 200);
    EXPECT_EQ(away.Body, "ready; the room directory at 10.0.0.5:6379 cannot be reached\n");
    Board.SetReadyRemark("");
    EXPECT_EQ(Ask("GET", "/readyz").Body, "ready\n");
}

TEST(AdminToken, ComparesWholeTokensOnly) {
    auto token = AdminToken::Load("", "abc").Value();
    EXPECT_TRUE(token.Accepts("Bearer abc"));
    // The header must match as a whole: a token one letter short, one letter long or wrong in its
    // last letter fails, and so does the right token under another scheme or with "bearer" in
    // lower case.
    for (const char* wrong : {"", "abc", "Bearer ", "Bearer ab", "Bearer abcd", "Bearer abd",
                              "bearer abc", "Basic abc"}) {
        EXPECT_FALSE(token.Accepts(wrong)) << wrong;
    }
    EXPECT_FALSE(AdminToken::Load("", nullptr).Value().IsSet());
    // A token file that cannot be read is an error, unlike the case above, where no token is given
    // and loading succeeds with the token unset.
    EXPECT_FALSE(AdminToken::Load("/nonexistent/token", nullptr).IsOk());
}

}  // namespace
}  // namespace vellumbra::admin::testing
