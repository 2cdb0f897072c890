// End to end: a Redis of the test's own and real vellumbra-server processes
// sharing it as one cluster, with clients over ENet. Skipped with a message
// when redis-server is not installed.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>
#include <vellumbra/net/transport/enet_transport.hpp>

#include "room_pump.hpp"
#include "support/redis_process.hpp"
#include "support/server_process.hpp"
#include "support/temp_folder.hpp"

namespace vellumbra::net::testing {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using vellumbra::testing::RedisProcess;
using vellumbra::testing::ServerProcess;
using vellumbra::testing::TempFolder;

// The steady clock keeps the waits right when the system time is changed. Its values mean
// something only when compared with each other.
std::int64_t ClusterSteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A UDP port nobody holds now: the server's public address must name its
// port before it starts.
std::uint16_t FreeUdpPort() {
    // Binding to port 0 lets the kernel choose a free port, which getsockname then reads back. The
    // socket is closed before returning so that the server can bind the port itself; another
    // process may take it in between, which is why StartServer tries more than once. On failure
    // the result is 0.
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    std::uint16_t port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        port = ntohs(address.sin_port);
    }
    if (fd >= 0) {
        close(fd);
    }
    return port;
}

// Gives each test a Redis, a secret file, server processes and ENet clients of its own. All of it
// runs in real time, and the clients make progress only while RunUntil serves them.
class ClusterProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip returns from SetUp at once, and the test body does not run.
        if (!_redis.Start()) {
            GTEST_SKIP() << "skipped: " << _redis.Error();
        }
        // The temporary stream is destroyed at the end of this statement, so the file is written
        // and closed before a server reads it.
        std::ofstream(_folder.Path() / "secret") << "a secret of the test's cluster\n";
    }

    struct Server {
        std::unique_ptr<ServerProcess> Owned = std::make_unique<ServerProcess>();
        // Bound to the object Owned holds, so Owned has to be declared first: members are
        // initialised in the order of declaration.
        ServerProcess& Process = *Owned;
        std::uint16_t Port = 0;
    };

    // A server of the cluster on 127.0.0.1, registered before it returns.
    Server& StartServer() {
        std::unique_ptr<Server> server;
        // Tries up to three ports and stops at the first server that reports one. A new attempt
        // replaces the former server object.
        for (int attempt = 0; attempt < 3 && (!server || server->Port == 0); ++attempt) {
            std::uint16_t port = FreeUdpPort();
            server = std::make_unique<Server>();
            // The same port is given to listen on and to announce, because redirects send clients
            // to the public address. The servers share one secret file.
            server->Port = server->Process.StartOnLoopback(
                {"--port", std::to_string(port), "--max-peers-per-address", "32", "--directory",
                 _redis.Url(), "--public-address", "127.0.0.1:" + std::to_string(port),
                 "--cluster-secret-file", (_folder.Path() / "secret").string()});
        }
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value. A failure is recorded and the test goes on.
        EXPECT_NE(server->Port, 0) << server->Process.Error << server->Process.Output;
        EXPECT_TRUE(server->Process.WaitFor("registered with", 5000)) << server->Process.Output;
        _servers.push_back(std::move(server));
        return *_servers.back();
    }

    Device& Connect(Server& server, const std::string& name) {
        EnetSettings transport;
        // Shorter than the 8000 ms RunUntil allows by default, so a dead link can be noticed
        // within one wait.
        transport.PeerTimeoutMs = 3000;
        _devices.push_back(std::make_unique<Device>(
            name, ClientSettings{}, CreateEnetClientLink("127.0.0.1", server.Port, transport)));
        // The device is already in _devices here, so the RunUntil below serves it; without that it
        // could not finish connecting.
        Device& d = *_devices.back();
        // Links opened for a redirect get the same transport settings as the first one.
        d.Client.SetLinkFactory(EnetLinkFactory(transport));
        d.Client.SetNickname(name + "_000");
        EXPECT_TRUE(d.Client.Connect(ClusterSteadyMs()).IsOk());
        EXPECT_TRUE(RunUntil([&] { return d.Client.State() == ClientState::Connected; }));
        EXPECT_TRUE(d.Client.EnterLobby().IsOk());
        return d;
    }

    // Serves every device once before each look at the condition, then sleeps 2 ms so as not to
    // keep a core busy. The limit is real time.
    bool RunUntil(const std::function<bool()>& condition, int timeoutMs = 8000) {
        std::int64_t end = ClusterSteadyMs() + timeoutMs;
        while (ClusterSteadyMs() < end) {
            for (auto& d : _devices) {
                d->Client.Deliver(ClusterSteadyMs());
                d->Client.Flush(ClusterSteadyMs());
            }
            if (condition()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    // Reads the list the client already holds. It changes as messages are delivered, so callers
    // poll it through RunUntil.
    static bool Listed(const Device& d, const std::string& room) {
        const auto& rooms = d.Client.RoomList();
        return std::any_of(rooms.begin(), rooms.end(),
                           [&](const RoomListing& r) { return r.Name == room; });
    }

    // Members are destroyed in reverse order: clients, then servers, then the folder and Redis.
    // The servers thus never outlive what they were started with.
    RedisProcess _redis;
    TempFolder _folder{"vellumbra-cluster"};
    std::vector<std::unique_ptr<Server>> _servers;
    std::vector<std::unique_ptr<Device>> _devices;
};

TEST_F(ClusterProcessTest, TwoServersRacingToCreateOneRoomEndWithOneOwner) {
    Server& a = StartServer();
    Server& b = StartServer();
    Device& ann = Connect(a, "ann");
    Device& bob = Connect(b, "bob");
    ASSERT_TRUE(ann.Client.CreateRoom("Lab", {}).IsOk());
    // No client is served between the two calls, so neither can have heard its answer before the
    // other asks.
    ASSERT_TRUE(bob.Client.CreateRoom("Lab", {}).IsOk());
    ASSERT_TRUE(RunUntil([&] {
        return ann.Client.State() != ClientState::Joining &&
               bob.Client.State() != ClientState::Joining;
    }));
    // Comparing the two flags demands exactly one owner: both inside and both outside fail alike.
    // Which of them wins is left open.
    EXPECT_NE(ann.Client.IsInRoom(), bob.Client.IsInRoom());
    Device& loser = ann.Client.IsInRoom() ? bob : ann;
    EXPECT_THAT(loser.TakeLog("create failed"),
                Contains("create failed RoomExists A room named 'Lab' already exists."));
}

TEST_F(ClusterProcessTest, AClientJoinsARoomOnAnotherServerThroughTheRedirect) {
    Server& a = StartServer();
    Server& b = StartServer();
    Device& bob = Connect(b, "bob");
    ASSERT_TRUE(bob.Client.CreateRoom("Lab", {}).IsOk());
    ASSERT_TRUE(RunUntil([&] { return bob.Client.IsInRoom(); }));
    Device& ann = Connect(a, "ann");
    ASSERT_TRUE(RunUntil([&] { return Listed(ann, "Lab"); }));
    ASSERT_TRUE(ann.Client.JoinRoom("Lab").IsOk());
    ASSERT_TRUE(RunUntil([&] { return ann.Client.IsInRoom(); }));
    EXPECT_EQ(ann.Client.Peers().size(), 2u);
    ASSERT_TRUE(RunUntil([&] {
        auto log = bob.Log;
        return std::find(log.begin(), log.end(), "entered 2 ann_000") != log.end();
    }));
    // The first server's own output names B's port, which shows that Ann got there by a redirect.
    EXPECT_TRUE(a.Process.WaitFor("sent to 127.0.0.1:" + std::to_string(b.Port), 1000));
}

TEST_F(ClusterProcessTest, AKilledServersRoomsBecomeCreatableElsewhereWithinThreeSeconds) {
    Server& a = StartServer();
    Server& b = StartServer();
    Device& bob = Connect(b, "bob");
    ASSERT_TRUE(bob.Client.CreateRoom("Lab", {}).IsOk());
    ASSERT_TRUE(RunUntil([&] { return bob.Client.IsInRoom(); }));
    Device& ann = Connect(a, "ann");
    // The room must be seen in the list before the kill. Otherwise the wait for its disappearance
    // could end at once, merely because the list had not arrived yet.
    ASSERT_TRUE(RunUntil([&] { return Listed(ann, "Lab"); }));
    b.Process.Kill();
    // The name is taken until B's claim lapses (its lifetime is three
    // seconds; the in-memory tests pin that bound on a stepped clock), then
    // free. The wait here only bounds a broken run.
    ASSERT_TRUE(RunUntil([&] { return !Listed(ann, "Lab"); }, 8000));
    ASSERT_TRUE(ann.Client.CreateRoom("Lab", {}).IsOk());
    // Waits for any end of the attempt, not for success, so a refusal fails at once and the log
    // below shows it.
    ASSERT_TRUE(RunUntil([&] { return ann.Client.State() != ClientState::Joining; }));
    EXPECT_TRUE(ann.Client.IsInRoom()) << ::testing::PrintToString(ann.Log);
}

TEST_F(ClusterProcessTest, ARedisThatGoesAwayAndComesBackLeavesServersServingAndReRegistered) {
    Server& a = StartServer();
    Server& b = StartServer();
    Device& bob = Connect(b, "bob");
    ASSERT_TRUE(bob.Client.CreateRoom("Lab", {}).IsOk());
    ASSERT_TRUE(RunUntil([&] { return bob.Client.IsInRoom(); }));
    Device& ann = Connect(a, "ann");
    ASSERT_TRUE(RunUntil([&] { return Listed(ann, "Lab"); }));

    _redis.Stop();
    ASSERT_TRUE(a.Process.WaitFor("serving this server's own rooms only", 5000));
    // Alone, A lists only its own rooms and still serves them.
    ASSERT_TRUE(RunUntil([&] { return !Listed(ann, "Lab"); }));
    // Made while Redis is down, so it can reach the directory only after the restart.
    ASSERT_TRUE(ann.Client.CreateRoom("Mill", {}).IsOk());
    ASSERT_TRUE(RunUntil([&] { return ann.Client.IsInRoom(); }));

    ASSERT_TRUE(_redis.Start()) << _redis.Error();
    // Each server notices the return by itself, so both outputs are awaited before a newcomer
    // looks at the list.
    ASSERT_TRUE(a.Process.WaitFor("room directory reachable again", 5000)) << a.Process.Output;
    ASSERT_TRUE(b.Process.WaitFor("room directory reachable again", 5000)) << b.Process.Output;
    // Both registered again with their rooms: a newcomer on A sees both.
    Device& cid = Connect(a, "cid");
    ASSERT_TRUE(RunUntil([&] { return Listed(cid, "Lab") && Listed(cid, "Mill"); }));
    ASSERT_TRUE(cid.Client.JoinRoom("Lab").IsOk());
    ASSERT_TRUE(RunUntil([&] { return cid.Client.IsInRoom(); }));
    // Bob has been in the room since before the outage, so he and Cid make two: B kept its room
    // and its peer throughout.
    EXPECT_EQ(cid.Client.Peers().size(), 2u);
}

}  // namespace
}  // namespace vellumbra::net::testing
