// The room server with its admin listener over the real network on
// 127.0.0.1: the metrics after a session over ENet, the peers' addresses,
// and the operator's kick and close as ENet clients see them.

#include "server/admin/server_runtime.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "admin_fixture.hpp"
#include "net/room_pump.hpp"
#include "prometheus_text.hpp"
#include "support/temp_folder.hpp"

namespace vellumbra::admin::testing {
namespace {

using net::testing::Device;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs the server runtime inside the test process, with its passes on one thread while the test
// thread services the ENet clients and sends the HTTP requests. The fixture starts the runtime,
// reads back the ports it was given, and joins the thread before destroying the runtime. Tests
// bring clients into a room, wait until the admin JSON shows them, and then compare metrics or act
// through POST requests. This token is put in the environment for the start and presented again
// with those POSTs.
constexpr const char* RUNTIME_TOKEN = "enet-token";

// The clock is steady, so the value suits timeouts and client servicing but is no time of day.
std::int64_t WallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class ServerRuntimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The variable is set just for the start, replacing a value already there. It is removed
        // before the result is checked, so a failed start does not leave it behind for later
        // tests.
        setenv("VELLUMBRA_ADMIN_TOKEN", RUNTIME_TOKEN, 1);
        net::ServerOptions options;
        options.Bind = "127.0.0.1";
        // With 0 here and for the admin port, free ports are picked; Port() and AdminPort() tell
        // which.
        options.Port = 0;
        options.Operations.AdminPort = 0;
        options.Transport.MaxPeersPerAddress = 16;
        options.Operations.DataDir = _folder.Path().string();
        auto started = ServerRuntime::Start(options, {});
        unsetenv("VELLUMBRA_ADMIN_TOKEN");
        ASSERT_TRUE(started.IsOk()) << started.ErrorMessage();
        _runtime = std::move(started).Value();
        // Started last, once the runtime is in place, since the loop uses it from the first pass.
        _thread = std::thread([this] {
            while (!_stop) {
                _runtime->RunPass(2);
            }
        });
    }
    void TearDown() override {
        // The order matters: stop the loop, join the thread, then destroy the runtime the loop was
        // using. When SetUp failed there is no thread to join, but this still runs.
        _stop = true;
        if (_thread.joinable()) {
            _thread.join();
        }
        _runtime.reset();
    }

    Device& Add(const std::string& name) {
        net::ClientSettings settings;
        settings.GameVersion = "1.0";
        _devices.push_back(std::make_unique<Device>(
            name, settings, net::CreateEnetClientLink("127.0.0.1", _runtime->Port())));
        return *_devices.back();
    }
    // One round of service for the clients, shared by RunUntil and Ask.
    void Step() {
        for (auto& d : _devices) {
            d->Client.Deliver(WallMs());
            d->Client.Flush(WallMs());
        }
    }
    // The condition is tested after a round of service, and false means the time ran out.
    bool RunUntil(const std::function<bool()>& condition, int timeoutMs = 5000) {
        for (std::int64_t end = WallMs() + timeoutMs; WallMs() < end;) {
            Step();
            if (condition()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    bool Enter(Device& d, const std::string& room, bool create) {
        d.Client.SetNickname(d.Name + "_000");
        if (!d.Client.Connect(WallMs()).IsOk() ||
            !RunUntil([&] { return d.Client.State() == net::ClientState::Connected; })) {
            return false;
        }
        (void)(create ? d.Client.CreateRoom(room, {}) : d.Client.JoinRoom(room));
        // A refused create or join is noticed here, as a timeout, because the request's own result
        // is dropped.
        return RunUntil([&] { return d.Client.IsInRoom(); });
    }
    Answer Ask(const std::string& method, const std::string& path, const std::string& token = {}) {
        // Step is handed along so that the clients can be serviced during the HTTP exchange too,
        // which runs on the same thread.
        return Request(_runtime->AdminPort(), method, path, token, {}, [this] { Step(); });
    }
    // Waits for the next published view that satisfies the condition.
    nlohmann::json RoomWhen(const std::string& room,
                            const std::function<bool(const nlohmann::json&)>& condition) {
        nlohmann::json answer;
        RunUntil(
            [&] {
                answer = JsonOf(Ask("GET", "/api/rooms/" + room));
                // An answer that is not JSON is asked for again and does not reach the condition.
                return !answer.is_discarded() && condition(answer);
            },
            4000);
        // After a timeout this is the last answer received, whether or not it met the condition,
        // so callers check it again.
        return answer;
    }

    vellumbra::testing::TempFolder _folder{"vellumbra-runtime"};
    std::unique_ptr<ServerRuntime> _runtime;

private:
    std::thread _thread;
    // Atomic because the test thread sets it while the room thread reads it.
    std::atomic<bool> _stop{false};
    std::vector<std::unique_ptr<Device>> _devices;
};

TEST_F(ServerRuntimeTest, MetricsCountASessionOverEnet) {
    Device& alice = Add("alice");
    Device& bob = Add("bob");
    ASSERT_TRUE(Enter(alice, "Deck", true));
    ASSERT_TRUE(Enter(bob, "Deck", false));
    EXPECT_EQ(Ask("GET", "/readyz").Status, 200);
    // Two peers with addresses and round trips, once the view shows them.
    nlohmann::json room = RoomWhen("Deck", [](const nlohmann::json& r) {
        // The size is tested first, so the second peer is looked at only when there is one.
        return r["peers"].size() == 2 && r["peers"][1]["rtt_ms"].is_number();
    });
    ASSERT_EQ(room["peers"].size(), 2U) << room.dump();
    EXPECT_THAT(room["peers"][0]["address"].get<std::string>(), StartsWith("127.0.0.1:"));
    EXPECT_EQ(room["peers"][1]["nickname"], "bob_000");
    EXPECT_EQ(room["master"], 1);

    PrometheusText metrics(Ask("GET", "/metrics").Body);
    // The counts follow from the session: two clients said Hello, one created the room and one
    // joined it. Both received RoomJoined, the creator included, but only alice was there to be
    // told of a PeerEntered.
    EXPECT_EQ(metrics.Value(R"(vellumbra_messages_received_total{kind="Hello"})"), 2);
    EXPECT_EQ(metrics.Value(R"(vellumbra_messages_received_total{kind="CreateRoom"})"), 1);
    EXPECT_EQ(metrics.Value(R"(vellumbra_messages_received_total{kind="JoinRoom"})"), 1);
    EXPECT_EQ(metrics.Value(R"(vellumbra_messages_sent_total{kind="RoomJoined"})"), 2);
    EXPECT_EQ(metrics.Value(R"(vellumbra_messages_sent_total{kind="PeerEntered"})"), 1);
    EXPECT_GT(metrics.Value(R"(vellumbra_received_bytes_total{kind="JoinRoom"})"), 0);
    EXPECT_EQ(metrics.Value("vellumbra_peers_connected"), 2);
    EXPECT_EQ(metrics.Value("vellumbra_peers_in_rooms"), 2);
    EXPECT_EQ(metrics.Value("vellumbra_rooms"), 1);
    // How many passes and handovers have happened depends on timing, so these are only required to
    // be above zero.
    EXPECT_GT(metrics.Value("vellumbra_room_pass_seconds_count"), 0);
    EXPECT_GT(metrics.Value("vellumbra_io_handover_queue_depth_count"), 0);
    EXPECT_GT(metrics.Value("process_cpu_seconds_total"), 0);
}

TEST_F(ServerRuntimeTest, KickAndCloseReachEnetClients) {
    Device& alice = Add("alice");
    Device& bob = Add("bob");
    Device& carol = Add("carol");
    ASSERT_TRUE(Enter(alice, "Deck", true));
    ASSERT_TRUE(Enter(bob, "Deck", false));
    ASSERT_TRUE(Enter(carol, "Deck", false));
    nlohmann::json room =
        RoomWhen("Deck", [](const nlohmann::json& r) { return r["peers"].size() == 3; });
    ASSERT_EQ(room["peers"].size(), 3U);
    // Carol entered last, after the others were already in the room, and is taken from the third
    // entry.
    std::uint32_t carolId = room["peers"][2]["id"];

    Answer kick = Ask("POST", fmt::format("/api/peers/{}/kick", carolId), RUNTIME_TOKEN);
    EXPECT_EQ(kick.Status, 200) << kick.Body;
    // The HTTP answer does not show that carol has noticed, so her client is serviced until it
    // has.
    ASSERT_TRUE(RunUntil([&] { return !carol.Client.IsConnected(); }));
    EXPECT_THAT(carol.TakeLog("disconnected"), Contains("disconnected Kicked"));

    Answer close = Ask("POST", "/api/rooms/Deck/close", RUNTIME_TOKEN);
    EXPECT_EQ(close.Status, 200) << close.Body;
    ASSERT_TRUE(RunUntil([&] { return !alice.Client.IsInRoom() && !bob.Client.IsInRoom(); }));
    // Closing the room puts its peers out but leaves their connections up, unlike the kick above.
    EXPECT_TRUE(alice.Client.IsConnected());
    EXPECT_THAT(bob.TakeLog("left"), Contains("left"));
    EXPECT_EQ(Ask("GET", "/api/rooms/Deck").Status, 404);
}

}  // namespace
}  // namespace vellumbra::admin::testing
