// End to end: the real vellumbra-server on 127.0.0.1 and three clients over
// ENet. Waits are bounded so that a broken server fails the test, never hangs it.

#include "support/server_process.hpp"

#include <arpa/inet.h>
#include <enet/enet.h>
#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vellumbra/net/server/server_options.hpp>
#include <vellumbra/net/transport/enet_transport.hpp>

#include "room_pump.hpp"

namespace vellumbra::net::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

using vellumbra::testing::ServerProcess;

std::int64_t WallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class ServerProcessTest : public ::testing::Test {
protected:
    void SetUp() override { Start({"--max-peers-per-address", "16"}); }

    void Start(std::vector<std::string> args) {
        args.insert(args.begin(), {"--game-version", "1.0"});
        _port = _server.StartOnLoopback(args);
        ASSERT_NE(_port, 0) << _server.Error << _server.Output;
    }

    // port: where this client connects, when not straight to the server.
    Device& Add(const std::string& name, std::uint32_t timeoutMs = 5000, std::uint16_t port = 0) {
        ClientSettings settings;
        settings.GameVersion = "1.0";
        EnetSettings transport = _clientTransport;
        transport.PeerTimeoutMs = timeoutMs;
        _devices.push_back(std::make_unique<Device>(
            name, settings, CreateEnetClientLink("127.0.0.1", port ? port : _port, transport)));
        return *_devices.back();
    }

    // Steps every client until the condition holds or timeoutMs passed.
    bool RunUntil(const std::function<bool()>& condition, int timeoutMs = 5000) {
        std::int64_t end = WallMs() + timeoutMs;
        while (WallMs() < end) {
            for (auto& d : _devices) {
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
        if (!d.Client.Connect(WallMs()).IsOk() ||
            !RunUntil([&] { return d.Client.State() == ClientState::Connected; })) {
            return false;
        }
        if (!(create ? d.Client.CreateRoom(room, {}) : d.Client.JoinRoom(room)).IsOk()) {
            return false;
        }
        return RunUntil([&] { return d.Client.IsInRoom(); });
    }

    ServerProcess _server;
    std::uint16_t _port = 0;
    EnetSettings _clientTransport;
    std::vector<std::unique_ptr<Device>> _devices;
};

TEST_F(ServerProcessTest, ThreeClientsShareARoomOverUdp) {
    Device& a = Add("a");
    Device& b = Add("b");
    Device& c = Add("c");
    ASSERT_TRUE(Enter(a, "E2E", true));
    std::uint32_t avatar = a.Create("AvatarPlayer");
    std::uint32_t bottle = a.Create("Bottle", OwnershipRule::Transferable);
    int step = 0;
    a.Probe(avatar).Writes = [&] { return ValueArray{Value(++step)}; };
    a.Client.Call(avatar, "RPC_SetPicture", CallTarget::Others, {Value(Bytes(100 * 1024, 3))},
                  {true, 0});
    a.Client.Call(avatar, "RPC_HideSelf", CallTarget::Others, {}, {true, 0});

    ASSERT_TRUE(Enter(b, "E2E", false));
    ASSERT_TRUE(RunUntil([&] { return b.Log.size() >= 6; }));
    EXPECT_THAT(b.TakeLog(),
                ElementsAre("connected", "joined E2E as 2", "spawn AvatarPlayer 10001 owner 1",
                            "spawn Bottle 10002 owner 1",
                            "call 10001 RPC_SetPicture from 1 {<102400 bytes>}",
                            "call 10001 RPC_HideSelf from 1 {}"));

    // The state stream arrives in write order.
    ASSERT_TRUE(RunUntil([&] { return b.Log.size() >= 5; }));
    std::vector<std::string> reads = b.TakeLog("read");
    ASSERT_GE(reads.size(), 3u);
    EXPECT_LT(reads.front(), reads.back());

    // A late joiner still gets the buffered calls, then an ownership transfer
    // and a property change reach everyone.
    ASSERT_TRUE(Enter(c, "E2E", false));
    auto calls = [](const Device& d) {
        return std::count_if(d.Log.begin(), d.Log.end(),
                             [](const std::string& line) { return line.rfind("call", 0) == 0; });
    };
    ASSERT_TRUE(RunUntil([&] { return calls(c) >= 2; }));
    EXPECT_THAT(c.TakeLog("call"), ElementsAre("call 10001 RPC_SetPicture from 1 {<102400 bytes>}",
                                               "call 10001 RPC_HideSelf from 1 {}"));
    a.TakeLog();
    b.Client.RequestOwnership(bottle);
    ASSERT_TRUE(RunUntil([&] {
        return a.Client.Object(bottle)->Owner == 2 && c.Client.Object(bottle)->Owner == 2 &&
               b.Client.Object(bottle)->Owner == 2;
    }));
    EXPECT_TRUE(b.Client.IsControlledLocally(bottle));
    c.Client.SetRoomProperties({{"TimerStatus", Value(true)}});
    ASSERT_TRUE(RunUntil([&] {
        return a.Client.RoomProperties().count("TimerStatus") &&
               b.Client.RoomProperties().count("TimerStatus") &&
               c.Client.RoomProperties().count("TimerStatus");
    }));

    for (auto& d : _devices) {
        d->Client.Disconnect(WallMs());
    }
    EXPECT_EQ(_server.Stop(5000), 0) << _server.Error << "\n" << _server.Output;
    EXPECT_THAT(_server.Output, HasSubstr("joined room 'E2E' as peer 1"));
    EXPECT_THAT(_server.Output, HasSubstr("joined room 'E2E' as peer 3"));
    EXPECT_THAT(_server.Output, HasSubstr("stopped"));
}

TEST_F(ServerProcessTest, ByteFlooderIsCutAndItsRoomMatesStay) {
    Device& flooder = Add("f");
    Device& b = Add("b");
    Device& c = Add("c");
    ASSERT_TRUE(Enter(flooder, "Flood", true));
    ASSERT_TRUE(Enter(b, "Flood", false));
    ASSERT_TRUE(Enter(c, "Flood", false));
    std::uint32_t avatar = flooder.Create("AvatarPlayer");
    // 500 KB calls 40 times a second, well within the message rate.
    std::int64_t nextCall = WallMs();
    bool cut = RunUntil([&] {
        if (flooder.Client.IsInRoom() && WallMs() >= nextCall) {
            nextCall += 25;
            flooder.Client.Call(avatar, "Flood", CallTarget::Others, {Value(Bytes(500 * 1000))});
        }
        return flooder.Client.State() == ClientState::Disconnected;
    });
    ASSERT_TRUE(cut);
    EXPECT_THAT(flooder.TakeLog("disconnected"), ElementsAre("disconnected RateLimitExceeded"));
    // The others keep their room and hear each other.
    b.Client.SetRoomProperties({{"after", Value(1)}});
    ASSERT_TRUE(RunUntil([&] { return c.Client.RoomProperties().count("after") == 1; }));
    EXPECT_TRUE(b.Client.IsInRoom());
    EXPECT_TRUE(c.Client.IsInRoom());
    EXPECT_EQ(c.Client.Peers().size(), 2u);
    EXPECT_EQ(_server.Stop(5000), 0);
    EXPECT_THAT(_server.Output, HasSubstr("(more than 262144 bytes a second)"));
}

class FloodMemoryTest : public ServerProcessTest {
protected:
    void SetUp() override {}
};

TEST_F(FloodMemoryTest, EightLargeCallFloodsStayWithinTheMemoryBoundAndGiveItBack) {
    // Eight peers send 412 KB calls of as many values as a message may hold
    // 50 times a second, the byte rate raised so that nothing cuts them.
    // Unbounded, the hand-over to the room logic took the server to 2.2 GB,
    // and 1.6 GB stayed after.
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an AddressSanitizer build's resident memory is mostly the sanitizer's";
#endif
    Start({"--io-threads", "2", "--max-peers-per-address", "16", "--bytes-per-second", "1000000000",
           "--byte-burst", "1000000000"});
    std::vector<Device*> flooders;
    std::vector<std::uint32_t> avatars;
    for (int i = 0; i < 8; ++i) {
        Device& d = Add(fmt::format("f{}", i), 10000);
        ASSERT_TRUE(Enter(d, fmt::format("Flood{}", i), true));
        avatars.push_back(d.Create("AvatarPlayer"));
        flooders.push_back(&d);
    }
    ValueArray values(4000, Value(ValueArray{Value(1), Value(2)}));
    values.push_back(Value(Bytes(412 * 1000 - 16 * 1000)));
    std::size_t most = 0;
    std::int64_t nextCall = WallMs();
    std::int64_t end = WallMs() + 5000;
    RunUntil(
        [&] {
            if (WallMs() >= nextCall) {
                nextCall += 20;
                for (std::size_t i = 0; i < flooders.size(); ++i) {
                    flooders[i]->Client.Call(avatars[i], "Flood", CallTarget::Others, values);
                }
            }
            most = std::max(most, _server.ResidentBytes());
            return WallMs() >= end;
        },
        7000);
    // Whether a flooder was read no further or cut for staying over its
    // share depends on how far the room logic fell behind; either way the
    // memory stays bounded.
    for (Device* d : flooders) {
        d->Client.Disconnect(WallMs());
    }
    RunUntil([] { return false; }, 2000);
    std::size_t after = _server.ResidentBytes();
    std::size_t peak = _server.PeakResidentBytes();
    RecordProperty("PeakResidentBytes", std::to_string(peak));
    RecordProperty("ResidentBytesAfter", std::to_string(after));
    std::printf("resident memory: at most %zu MB while flooding, %zu MB after\n", peak >> 20,
                after >> 20);
    EXPECT_LT(std::max(most, peak), 200u << 20);
    EXPECT_LT(after, 50u << 20);
}

class RateLimitedServerTest : public ServerProcessTest {
protected:
    void SetUp() override {}
};

TEST_F(RateLimitedServerTest, RateLimitedPeersLeaveRoomStillLeaves) {
    // A dropped LeaveRoom left the server holding the peer in the room while
    // the client believed it had left.
    Start(
        {"--max-peers-per-address", "16", "--messages-per-second", "10", "--message-burst", "20"});
    Device& a = Add("a");
    Device& b = Add("b");
    ASSERT_TRUE(Enter(a, "Limited", true));
    ASSERT_TRUE(Enter(b, "Limited", false));
    std::uint32_t avatar = a.Create("AvatarPlayer");
    // Past the burst, short of the excess that disconnects.
    for (int i = 0; i < 30; ++i) {
        a.Client.Call(avatar, "Note", CallTarget::Others, {Value(i)});
    }
    ASSERT_TRUE(a.Client.LeaveRoom(false).IsOk());
    EXPECT_TRUE(RunUntil([&] { return a.Client.State() == ClientState::Connected; }))
        << ::testing::PrintToString(a.Log);
    EXPECT_TRUE(RunUntil([&] { return b.Client.Peers().size() == 1; }));
    EXPECT_FALSE(a.TakeLog("refused").empty());
}

TEST_F(ServerProcessTest, WrongVersionIsRefusedWithItsCause) {
    ClientSettings settings;
    settings.GameVersion = "0.9";
    Device old("old", settings, CreateEnetClientLink("127.0.0.1", _port, {}));
    ASSERT_TRUE(old.Client.Connect(WallMs()).IsOk());
    std::int64_t end = WallMs() + 5000;
    while (WallMs() < end && old.Client.State() != ClientState::Disconnected) {
        old.Client.Deliver(WallMs());
        old.Client.Flush(WallMs());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_THAT(old.TakeLog(), ElementsAre("disconnected VersionMismatch"));
}

// Four I/O threads share the port; the kernel spreads the clients over them
// and the one room-logic thread joins them up again.
class ShardedServerTest : public ServerProcessTest {
protected:
    void SetUp() override {}
};

// ENet holds at most 4095 peers a host, so the server runs as many hosts as
// its connection limit needs, over however many threads it has.
struct HostsCase {
    std::string IoThreads;
    std::string MaxConnections;
    int Hosts = 0;
};

class ServerHostsTest : public ServerProcessTest, public ::testing::WithParamInterface<HostsCase> {
protected:
    void SetUp() override {}
};

TEST_P(ServerHostsTest, ClientsOnDifferentHostsShareARoom) {
    // Connection ids name their host; twelve clients over three or four
    // hosts all on one would be a chance of one in a hundred thousand.
    const HostsCase& c = GetParam();
    Start({"--io-threads", c.IoThreads, "--max-connections", c.MaxConnections,
           "--max-peers-per-address", "12"});
    std::vector<Device*> devices;
    for (int i = 0; i < 12; ++i) {
        devices.push_back(&Add(fmt::format("d{}", i)));
    }
    for (std::size_t i = 0; i < devices.size(); ++i) {
        ASSERT_TRUE(Enter(*devices[i], "Shards", i == 0)) << devices[i]->Name;
    }
    std::uint32_t avatar = devices[0]->Create("AvatarPlayer");
    int step = 0;
    devices[0]->Probe(avatar).Writes = [&] { return ValueArray{Value(++step)}; };
    ASSERT_TRUE(RunUntil([&] {
        return std::all_of(devices.begin() + 1, devices.end(), [](Device* d) {
            return d->Client.Peers().size() == 12 &&
                   std::any_of(d->Log.begin(), d->Log.end(),
                               [](const std::string& line) { return line.rfind("read", 0) == 0; });
        });
    }));
    for (auto& d : _devices) {
        d->Client.Disconnect(WallMs());
    }
    EXPECT_EQ(_server.Stop(5000), 0) << _server.Error << "\n" << _server.Output;
    std::set<int> hosts;
    for (int id = 1; id <= 64; ++id) {
        if (_server.Output.find(fmt::format("connection {} from", id)) != std::string::npos) {
            hosts.insert((id - 1) % c.Hosts);
        }
    }
    EXPECT_GE(hosts.size(), 2u) << _server.Output;
}

INSTANTIATE_TEST_SUITE_P(Hosts, ServerHostsTest,
                         ::testing::Values(HostsCase{"4", "4096", 4}, HostsCase{"1", "9000", 3},
                                           HostsCase{"0", "9000", 3}),
                         [](const auto& info) {
                             return fmt::format("{}Threads{}Connections", info.param.IoThreads,
                                                info.param.MaxConnections);
                         });

TEST_F(ShardedServerTest, SlotsFreedBelowTheHighestPeerInUseKeepItServed) {
    // More clients at once than one read takes in, so the host's slots in use
    // must grow past a pass; then the low ones leave and the highest ones,
    // alone at the top, must still be served, and freed slots taken again.
    constexpr int FIRST = 300;
    constexpr int KEPT = 12;
    Start({"--io-threads", "1", "--max-connections", "4000", "--max-peers-per-address", "4000"});
    auto connectAll = [&](std::vector<Device*>& devices, int count, const std::string& prefix) {
        for (int i = 0; i < count; ++i) {
            devices.push_back(&Add(fmt::format("{}{}", prefix, i), 10000));
            devices.back()->Client.SetNickname(devices.back()->Name + "_000");
            EXPECT_TRUE(devices.back()->Client.Connect(WallMs()).IsOk());
        }
        return RunUntil(
            [&] {
                return std::all_of(devices.begin(), devices.end(), [](Device* d) {
                    return d->Client.State() == ClientState::Connected;
                });
            },
            20000);
    };
    std::vector<Device*> first;
    ASSERT_TRUE(connectAll(first, FIRST, "a")) << _server.Output;
    std::vector<Device*> kept;
    ASSERT_TRUE(connectAll(kept, KEPT, "k")) << _server.Output;
    for (Device* d : first) {
        d->Client.Disconnect(WallMs());
    }
    ASSERT_TRUE(RunUntil([&] {
        return std::all_of(first.begin(), first.end(), [](Device* d) {
            return d->Client.State() == ClientState::Disconnected;
        });
    }));
    // Past ENet's own keep-alive, a peer the host no longer walked would be gone.
    RunUntil([] { return false; }, 1500);
    ASSERT_TRUE(kept[0]->Client.CreateRoom("Top", {}).IsOk());
    ASSERT_TRUE(RunUntil([&] { return kept[0]->Client.IsInRoom(); }));
    for (std::size_t i = 1; i < kept.size(); ++i) {
        ASSERT_TRUE(kept[i]->Client.JoinRoom("Top").IsOk());
    }
    ASSERT_TRUE(RunUntil([&] {
        return std::all_of(kept.begin(), kept.end(), [](Device* d) {
            return d->Client.IsInRoom() && d->Client.Peers().size() == KEPT;
        });
    })) << _server.Output;
    std::vector<Device*> again;
    EXPECT_TRUE(connectAll(again, FIRST, "b")) << _server.Output;
}

TEST_F(ShardedServerTest, PeersPerAddressAreCountedOverEveryIoThread) {
    // Six clients from one address, whichever threads they land on: three
    // get in and three are turned away.
    Start({"--io-threads", "4", "--max-peers-per-address", "3"});
    std::vector<Device*> devices;
    for (int i = 0; i < 6; ++i) {
        devices.push_back(&Add(fmt::format("d{}", i), 1000));
        devices.back()->Client.SetNickname(devices.back()->Name + "_000");
        ASSERT_TRUE(devices.back()->Client.Connect(WallMs()).IsOk());
    }
    ASSERT_TRUE(RunUntil([&] {
        return std::all_of(devices.begin(), devices.end(), [](Device* d) {
            return d->Client.State() == ClientState::Connected ||
                   d->Client.State() == ClientState::Disconnected;
        });
    }));
    auto connected = std::count_if(devices.begin(), devices.end(), [](Device* d) {
        return d->Client.State() == ClientState::Connected;
    });
    EXPECT_EQ(connected, 3) << _server.Output;
}

// Sixteen peers in one room over ENet with the send interval on both ends.
struct IntervalCase {
    std::uint32_t IntervalMs = 0;
    bool ReliableAtOnce = true;
};

class SendIntervalTest : public ServerProcessTest,
                         public ::testing::WithParamInterface<IntervalCase> {
protected:
    static constexpr int PEERS = 16;

    void SetUp() override {
        const IntervalCase& c = GetParam();
        _clientTransport.SendIntervalMs = c.IntervalMs;
        _clientTransport.SendReliableAtOnce = c.ReliableAtOnce;
        Start({"--max-peers-per-address", "32", "--send-interval-ms", std::to_string(c.IntervalMs),
               "--send-reliable-at-once", c.ReliableAtOnce ? "true" : "false"});
    }

    // Every device after the first joins the room; each creates an avatar
    // that streams a counter and, with payload bytes, that many more.
    std::vector<Device*> EnterAll(int count, std::size_t payload = 0) {
        std::vector<Device*> devices;
        for (int i = 0; i < count; ++i) {
            Device& d = Add(fmt::format("d{}", i));
            EXPECT_TRUE(Enter(d, "Interval", i == 0)) << d.Name;
            std::uint32_t avatar = d.Create("AvatarPlayer");
            _avatars.push_back(avatar);
            auto step = std::make_shared<int>(0);
            d.Probe(avatar).Writes = [step, payload] {
                return ValueArray{Value(++*step), Value(Bytes(payload, 7))};
            };
            devices.push_back(&d);
        }
        return devices;
    }

    std::vector<std::uint32_t> _avatars;
};

// The numbered calls each receiver got, by sender, in the order they came.
std::map<int, std::vector<int>> CallsBySender(const Device& d) {
    std::map<int, std::vector<int>> out;
    for (const std::string& line : d.Log) {
        int object = 0, sender = 0, from = 0, number = 0;
        if (std::sscanf(line.c_str(), "call %d Note from %d {%d,%d}", &object, &sender, &from,
                        &number) == 4) {
            out[from].push_back(number);
        }
    }
    return out;
}

TEST_P(SendIntervalTest, ReliableAndBufferedCallsArriveOnceInTheOrderSent) {
    constexpr int CALLS = 20;
    std::vector<Device*> devices = EnterAll(PEERS - 1);
    // Every other call is buffered; they are sent over several frames so
    // that some share an interval and some do not.
    for (int k = 0; k < CALLS; ++k) {
        for (int i = 0; i < PEERS - 1; ++i) {
            Device& d = *devices[i];
            ASSERT_TRUE(d.Client
                            .Call(_avatars[i], "Note", CallTarget::Others, {Value(i), Value(k)},
                                  {k % 2 == 0, 0})
                            .IsOk());
        }
        RunUntil([] { return false; }, 3);
    }
    Device& late = Add("late");
    ASSERT_TRUE(Enter(late, "Interval", false));
    std::vector<int> all(CALLS), buffered;
    for (int k = 0; k < CALLS; ++k) {
        all[k] = k;
        if (k % 2 == 0) {
            buffered.push_back(k);
        }
    }
    auto complete = [&](const Device& d, int self, const std::vector<int>& want) {
        auto got = CallsBySender(d);
        for (int i = 0; i < PEERS - 1; ++i) {
            if (i != self && got[i].size() < want.size()) {
                return false;
            }
        }
        return true;
    };
    ASSERT_TRUE(RunUntil([&] {
        for (int i = 0; i < PEERS - 1; ++i) {
            if (!complete(*devices[i], i, all)) {
                return false;
            }
        }
        return complete(late, -1, buffered);
    }));
    // A little longer, so that a duplicate would have arrived.
    RunUntil([] { return false; }, 100);
    for (int i = 0; i < PEERS - 1; ++i) {
        auto got = CallsBySender(*devices[i]);
        for (int from = 0; from < PEERS - 1; ++from) {
            if (from != i) {
                EXPECT_EQ(got[from], all) << devices[i]->Name << " from d" << from;
            }
        }
        EXPECT_TRUE(got[i].empty()) << devices[i]->Name << " got its own calls back";
    }
    auto got = CallsBySender(late);
    for (int from = 0; from < PEERS - 1; ++from) {
        EXPECT_EQ(got[from], buffered) << "late joiner from d" << from;
    }
}

// A UDP relay between one client and the server that reads the ENet
// commands of every datagram the server sends, so the test sees how
// messages were bundled on the wire.
class WireTap {
public:
    struct Seen {
        std::size_t StreamPackets = 0;
        std::size_t StreamFragments = 0;
        std::size_t LargestStreamPacket = 0;
    };

    explicit WireTap(std::uint16_t serverPort) {
        _client = Bound();
        _server = Bound();
        sockaddr_in to = Loopback(serverPort);
        ::connect(_server, reinterpret_cast<sockaddr*>(&to), sizeof to);
        _thread = std::thread([this] { Relay(); });
    }
    ~WireTap() {
        _stop = true;
        _thread.join();
        ::close(_client);
        ::close(_server);
    }

    std::uint16_t Port() const {
        sockaddr_in bound{};
        socklen_t size = sizeof bound;
        ::getsockname(_client, reinterpret_cast<sockaddr*>(&bound), &size);
        return ntohs(bound.sin_port);
    }
    Seen Take() {
        std::lock_guard<std::mutex> lock(_mutex);
        return _seen;
    }

private:
    static sockaddr_in Loopback(std::uint16_t port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }
    static int Bound() {
        int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in any = Loopback(0);
        ::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any);
        return fd;
    }

    void Relay() {
        std::vector<std::uint8_t> buffer(65536);
        sockaddr_in peer{};
        bool known = false;
        while (!_stop) {
            pollfd fds[2] = {{_client, POLLIN, 0}, {_server, POLLIN, 0}};
            if (::poll(fds, 2, 20) <= 0) {
                continue;
            }
            if (fds[0].revents & POLLIN) {
                socklen_t size = sizeof peer;
                ssize_t n = ::recvfrom(_client, buffer.data(), buffer.size(), 0,
                                       reinterpret_cast<sockaddr*>(&peer), &size);
                known = n > 0;
                if (n > 0) {
                    ::send(_server, buffer.data(), static_cast<std::size_t>(n), 0);
                }
            }
            if (fds[1].revents & POLLIN) {
                ssize_t n = ::recv(_server, buffer.data(), buffer.size(), 0);
                if (n > 0 && known) {
                    Read(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)));
                    ::sendto(_client, buffer.data(), static_cast<std::size_t>(n), 0,
                             reinterpret_cast<sockaddr*>(&peer), sizeof peer);
                }
            }
        }
    }

    // ENet's datagram: peer id with flags, the send time when flagged, the
    // checksum, then commands of fixed sizes, sends followed by their data.
    void Read(std::span<const std::uint8_t> datagram) {
        static constexpr std::size_t SIZES[13] = {0, 8, 48, 44, 8, 4, 6, 8, 24, 8, 12, 16, 24};
        auto be16 = [&](std::size_t at) {
            return static_cast<std::size_t>(datagram[at] << 8 | datagram[at + 1]);
        };
        if (datagram.size() < 2) {
            return;
        }
        std::size_t at = (be16(0) & 0x8000 ? 4 : 2) + 4;
        std::lock_guard<std::mutex> lock(_mutex);
        while (at + 4 <= datagram.size()) {
            std::uint8_t command = datagram[at] & 0x0F;
            std::uint8_t channel = datagram[at + 1];
            if (command == 0 || command > 12 || at + SIZES[command] > datagram.size()) {
                return;
            }
            std::size_t data = 0;
            if (command == 6) {
                data = be16(at + 4);
            } else if (command >= 7 && command != 10 && command != 11) {
                data = be16(at + 6);
            }
            if (channel == static_cast<std::uint8_t>(Channel::Stream) && data > 0) {
                ++_seen.StreamPackets;
                _seen.StreamFragments += command == 8 || command == 12;
                _seen.LargestStreamPacket = std::max(_seen.LargestStreamPacket, data);
            }
            at += SIZES[command] + data;
        }
    }

    int _client = -1;
    int _server = -1;
    std::atomic<bool> _stop{false};
    std::thread _thread;
    std::mutex _mutex;
    Seen _seen;
};

TEST_P(SendIntervalTest, StreamBundlesFitOneDatagramAndNeverFragment) {
    // Fifteen peers streaming 200 bytes at 10 Hz: over a long interval one
    // receiver's streams would far outgrow a datagram if they were not split.
    std::vector<Device*> devices = EnterAll(PEERS - 1, 200);
    WireTap tap(_port);
    Device& watcher = Add("watcher", 5000, tap.Port());
    ASSERT_TRUE(Enter(watcher, "Interval", false));
    std::size_t reads = 0;
    ASSERT_TRUE(RunUntil([&] {
        reads += watcher.TakeLog("read").size();
        return reads >= 5 * (PEERS - 1);
    }));
    WireTap::Seen seen = tap.Take();
    EXPECT_GT(seen.StreamPackets, 0u);
    EXPECT_EQ(seen.StreamFragments, 0u);
    EXPECT_LE(seen.LargestStreamPacket, 1200u);
    if (GetParam().IntervalMs >= 50) {
        // Half a second of streams reached the watcher in bundles of several.
        EXPECT_GT(seen.LargestStreamPacket, 3 * 200u);
    }
}

TEST_P(SendIntervalTest, ExchangeAfterASilenceIsNotHeldBack) {
    // A server with nothing to do sleeps up to a second; each exchange below
    // follows a silence, so a hand-over that failed to wake it would cost
    // half a second or more each, and forty of them outlast the wait.
    Device& a = Add("a");
    Device& b = Add("b");
    ASSERT_TRUE(Enter(a, "Quiet", true));
    ASSERT_TRUE(Enter(b, "Quiet", false));
    std::uint32_t avatar = a.Create("AvatarPlayer");
    ASSERT_TRUE(RunUntil([&] { return b.Objects.count(avatar) == 1; }));
    a.TakeLog();
    b.TakeLog();
    std::int64_t end = WallMs() + 5000;
    for (int k = 0; k < 40 && WallMs() < end; ++k) {
        ASSERT_TRUE(
            a.Client.Call(avatar, "Note", CallTarget::Others, {Value(0), Value(k)}, {}).IsOk());
        ASSERT_TRUE(RunUntil([&] { return CallsBySender(b)[0].size() == std::size_t(k) + 1; },
                             static_cast<int>(std::max<std::int64_t>(0, end - WallMs()))))
            << "call " << k;
    }
    EXPECT_EQ(CallsBySender(b)[0].size(), 40u);
}

INSTANTIATE_TEST_SUITE_P(Intervals, SendIntervalTest,
                         ::testing::Values(IntervalCase{0, true}, IntervalCase{10, true},
                                           IntervalCase{10, false}, IntervalCase{50, false}),
                         [](const auto& info) {
                             return fmt::format(
                                 "Every{}ms{}", info.param.IntervalMs,
                                 info.param.ReliableAtOnce ? "ReliableAtOnce" : "AllWait");
                         });

// Raw UDP from 127.0.0.1, each socket on its own port: what an attacker who
// forges source addresses can send, short of other addresses.
class RawSocket {
public:
    // from: the loopback address to send from (any of 127.0.0.0/8).
    explicit RawSocket(const char* from = nullptr) {
        _fd = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
        enet_socket_set_option(_fd, ENET_SOCKOPT_NONBLOCK, 1);
        if (from) {
            ENetAddress address{};
            enet_address_set_host_ip(&address, from);
            enet_socket_bind(_fd, &address);
        }
    }
    ~RawSocket() { enet_socket_destroy(_fd); }
    RawSocket(const RawSocket&) = delete;
    RawSocket& operator=(const RawSocket&) = delete;

    void Send(std::uint16_t port, std::vector<std::uint8_t> bytes) {
        ENetAddress to{};
        enet_address_set_host(&to, "127.0.0.1");
        to.port = port;
        ENetBuffer buffer{bytes.data(), bytes.size()};
        enet_socket_send(_fd, &to, &buffer, 1);
    }
    // Bytes of every datagram that arrived so far.
    std::size_t ReceivedBytes() {
        std::size_t total = 0;
        for (const auto& datagram : Received()) {
            total += datagram.size();
        }
        return total;
    }
    // Every datagram that arrived so far.
    std::vector<std::vector<std::uint8_t>> Received() {
        std::vector<std::vector<std::uint8_t>> out;
        std::uint8_t data[2048];
        for (;;) {
            ENetAddress from{};
            ENetBuffer buffer{data, sizeof(data)};
            int got = enet_socket_receive(_fd, &from, &buffer, 1);
            if (got <= 0) {
                return out;
            }
            out.emplace_back(data, data + got);
        }
    }

private:
    ENetSocket _fd;
};

// An ENet connect command as a client sends it, checksum included.
std::vector<std::uint8_t> ForgedConnect(std::uint32_t connectId, std::uint32_t data) {
    std::vector<std::uint8_t> out(6 + sizeof(ENetProtocolConnect), 0);
    enet_uint16 peer = ENET_HOST_TO_NET_16(ENET_PROTOCOL_MAXIMUM_PEER_ID);
    std::memcpy(out.data(), &peer, 2);
    ENetProtocolConnect c{};
    c.header.command = static_cast<enet_uint8>(int{ENET_PROTOCOL_COMMAND_CONNECT} |
                                               int{ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE});
    c.header.channelID = 0xFF;
    c.header.reliableSequenceNumber = ENET_HOST_TO_NET_16(1);
    c.incomingSessionID = 0xFF;
    c.outgoingSessionID = 0xFF;
    c.mtu = ENET_HOST_TO_NET_32(1392);
    c.windowSize = ENET_HOST_TO_NET_32(ENET_PROTOCOL_MAXIMUM_WINDOW_SIZE);
    c.channelCount = ENET_HOST_TO_NET_32(3);
    c.packetThrottleInterval = ENET_HOST_TO_NET_32(ENET_PEER_PACKET_THROTTLE_INTERVAL);
    c.packetThrottleAcceleration = ENET_HOST_TO_NET_32(2);
    c.packetThrottleDeceleration = ENET_HOST_TO_NET_32(2);
    c.connectID = connectId;
    c.data = ENET_HOST_TO_NET_32(data);
    std::memcpy(out.data() + 6, &c, sizeof(c));
    ENetBuffer buffer{out.data(), out.size()};
    enet_uint32 checksum = enet_crc32(&buffer, 1);
    std::memcpy(out.data() + 2, &checksum, 4);
    return out;
}

// The cookie hello, padded with zeros to `bytes` (at least 5).
std::vector<std::uint8_t> Hello(std::size_t bytes) {
    std::vector<std::uint8_t> out(bytes, 0);
    const std::uint8_t head[5] = {'V', 'B', 'c', 'k', 1};
    std::copy(head, head + 5, out.begin());
    return out;
}

class ForgedConnectTest : public ServerProcessTest {
protected:
    void SetUp() override {}
};

TEST_F(ForgedConnectTest, ForgedConnectsGetNoAnswerAndLockNobodyOut) {
    // Sixteen forged connects from one address took its eight slots for half
    // a minute, and each made the server answer with more than it received.
    Start({"--max-peers-per-address", "8"});
    struct Case {
        const char* Name;
        std::function<std::uint32_t()> Cookie;
    };
    RawSocket other;
    other.Send(_port, Hello(16));
    std::optional<std::uint32_t> othersCookie;
    EXPECT_TRUE(RunUntil([&] {
        for (auto& answer : other.Received()) {
            othersCookie = answer.size() == 12
                               ? std::optional<std::uint32_t>(answer[8] | answer[9] << 8 |
                                                              answer[10] << 16 | answer[11] << 24)
                               : std::nullopt;
        }
        return othersCookie.has_value();
    }));
    std::vector<Case> cases = {
        {"no cookie", [] { return 0u; }},
        {"a guessed cookie", [] { return 0x5EC12E75u; }},
        {"another port's cookie", [&] { return othersCookie.value_or(0); }},
    };
    // Every forger's socket is bound to its port before the first device
    // disconnects: a socket bound later could be given the port a device has
    // just let go of, and receive what the server still sends to it.
    std::vector<std::vector<std::unique_ptr<RawSocket>>> forgersOfRound(cases.size());
    for (auto& forgers : forgersOfRound) {
        for (int i = 0; i < 16; ++i) {
            forgers.push_back(std::make_unique<RawSocket>("127.0.0.1"));
        }
    }
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::unique_ptr<RawSocket>>& forgers = forgersOfRound[round];
        ++round;
        for (std::size_t i = 0; i < forgers.size(); ++i) {
            forgers[i]->Send(_port, ForgedConnect(0x1000u * round + static_cast<std::uint32_t>(i),
                                                  c.Cookie()));
        }
        Device& d = Add(fmt::format("d{}", round), 3000);
        ASSERT_TRUE(d.Client.Connect(WallMs()).IsOk());
        EXPECT_TRUE(RunUntil([&] { return d.Client.State() == ClientState::Connected; }, 3000));
        for (auto& forger : forgers) {
            EXPECT_TRUE(forger->Received().empty());
        }
        d.Client.Disconnect(WallMs());
    }
}

TEST_F(ForgedConnectTest, HelloIsAnsweredByOneDatagramNoLargerThanIt) {
    Start({});
    struct Case {
        std::size_t HelloBytes;
        bool Answered;
    };
    for (Case c : {Case{16, true}, Case{64, true}, Case{12, false}, Case{5, false}}) {
        SCOPED_TRACE(c.HelloBytes);
        // A full hello after the one under test: its answer comes after any
        // answer to the first, from the same socket and server thread.
        RawSocket socket;
        socket.Send(_port, Hello(c.HelloBytes));
        socket.Send(_port, Hello(16));
        std::size_t expected = c.Answered ? 2 : 1;
        std::vector<std::vector<std::uint8_t>> answers;
        EXPECT_TRUE(RunUntil([&] {
            for (auto& a : socket.Received()) {
                answers.push_back(a);
            }
            return answers.size() >= expected;
        }));
        ASSERT_EQ(answers.size(), expected);
        for (const auto& answer : answers) {
            EXPECT_EQ(answer.size(), 12u);
        }
    }
}

// The cookie of a full hello's answer.
std::optional<std::uint32_t> CookieOf(const std::vector<std::uint8_t>& answer) {
    if (answer.size() != 12) {
        return std::nullopt;
    }
    return answer[8] | answer[9] << 8 | answer[10] << 16 | answer[11] << 24;
}

// Limits on slots that count half-open peers: a socket that fetched a valid
// cookie and connected, but never acknowledges the server's answer.
struct HalfOpenCase {
    const char* Name;
    std::vector<std::string> Args;
};

class HalfOpenPeersTest : public ServerProcessTest,
                          public ::testing::WithParamInterface<HalfOpenCase> {
protected:
    void SetUp() override {}
};

TEST_P(HalfOpenPeersTest, HalfOpenPeersHoldTheirSlotsOnlyForTheHandshakeTimeout) {
    // Three half-open peers fill the limit under test, whichever of the four
    // hosts each lands on. Counted per host and only once connected, they let
    // a fourth client past the limit; timed out like established peers, they
    // held their slots for ten seconds.
    Start(GetParam().Args);
    std::vector<std::unique_ptr<RawSocket>> halfOpen;
    for (int i = 0; i < 3; ++i) {
        auto socket = std::make_unique<RawSocket>();
        socket->Send(_port, Hello(16));
        std::optional<std::uint32_t> cookie;
        ASSERT_TRUE(RunUntil([&] {
            for (const auto& answer : socket->Received()) {
                cookie = CookieOf(answer);
            }
            return cookie.has_value();
        }));
        socket->Send(_port, ForgedConnect(0x7000u + i, *cookie));
        // The server's answer to the connect: it holds a slot from now on.
        ASSERT_TRUE(RunUntil([&] { return !socket->Received().empty(); }));
        halfOpen.push_back(std::move(socket));
    }
    std::int64_t heldFrom = WallMs();
    Device& d = Add("d", 8000);
    d.Client.SetNickname("d_000");
    ASSERT_TRUE(d.Client.Connect(WallMs()).IsOk());
    // Well inside the handshake timeout the slots are still taken.
    EXPECT_FALSE(RunUntil([&] { return d.Client.State() != ClientState::Connecting; }, 1200))
        << _server.Output;
    // And they are given back long before an established peer would time out.
    EXPECT_TRUE(RunUntil([&] { return d.Client.State() == ClientState::Connected; }, 6000));
    EXPECT_LT(WallMs() - heldFrom, 7000);
    d.Client.Disconnect(WallMs());
    EXPECT_EQ(_server.Stop(5000), 0);
    EXPECT_THAT(_server.Output, HasSubstr("refused "));
}

INSTANTIATE_TEST_SUITE_P(Limits, HalfOpenPeersTest,
                         ::testing::Values(HalfOpenCase{"PerAddress",
                                                        {"--io-threads", "4",
                                                         "--max-peers-per-address", "3"}},
                                           HalfOpenCase{"Total",
                                                        {"--io-threads", "4", "--max-connections",
                                                         "3", "--max-peers-per-address", "16"}}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ForgedConnectTest, TwentyThousandForgedConnectsASecondGetNothingBackAndLockNobodyOut) {
    // Two seconds of forged connects (no cookie, a guessed one, one from
    // another address) and undersized hellos from 256 loopback addresses and
    // ports, while real clients connect one after another.
    Start({"--io-threads", "2", "--max-peers-per-address", "8"});
    RawSocket other;
    other.Send(_port, Hello(16));
    std::optional<std::uint32_t> othersCookie;
    ASSERT_TRUE(RunUntil([&] {
        for (const auto& answer : other.Received()) {
            othersCookie = CookieOf(answer);
        }
        return othersCookie.has_value();
    }));
    std::vector<std::unique_ptr<RawSocket>> forgers;
    for (int i = 0; i < 256; ++i) {
        std::string from = fmt::format("127.0.{}.{}", 1 + i / 64, 2 + i % 64);
        forgers.push_back(std::make_unique<RawSocket>(from.c_str()));
    }
    constexpr int PER_SECOND = 20000;
    constexpr int SECONDS = 2;
    std::atomic<std::size_t> bytesIn{0};
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        std::vector<std::uint8_t> kinds[4] = {ForgedConnect(1, 0), ForgedConnect(2, 0x5EC12E75u),
                                              ForgedConnect(3, *othersCookie), Hello(12)};
        auto start = std::chrono::steady_clock::now();
        for (int sent = 0; sent < PER_SECOND * SECONDS; ++sent) {
            // Paced in steps of a millisecond: twenty datagrams each.
            if (sent % (PER_SECOND / 1000) == 0) {
                std::this_thread::sleep_until(start +
                                              std::chrono::milliseconds(sent * 1000 / PER_SECOND));
            }
            const auto& datagram = kinds[sent % 4];
            forgers[sent % forgers.size()]->Send(_port, datagram);
            bytesIn += datagram.size();
        }
        flooding = false;
    });
    std::vector<std::int64_t> connectMs;
    for (int i = 0; i < 8 && flooding.load(); ++i) {
        Device& d = Add(fmt::format("d{}", i), 5000);
        d.Client.SetNickname(d.Name + "_000");
        std::int64_t begin = WallMs();
        ASSERT_TRUE(d.Client.Connect(begin).IsOk());
        EXPECT_TRUE(RunUntil([&] { return d.Client.State() == ClientState::Connected; }))
            << d.Name << "\n"
            << _server.Output;
        if (flooding.load()) {
            connectMs.push_back(WallMs() - begin);
        }
    }
    EXPECT_FALSE(connectMs.empty()) << "no client connected while the flood lasted";
    flood.join();
    // Anything the server sent the forgers arrives within a few passes.
    RunUntil([] { return false; }, 300);
    std::size_t bytesOut = 0;
    for (auto& forger : forgers) {
        bytesOut += forger->ReceivedBytes();
    }
    EXPECT_EQ(bytesOut, 0u);
    RecordProperty("ForgedBytesIn", std::to_string(bytesIn.load()));
    RecordProperty("ForgedBytesOut", std::to_string(bytesOut));
    RecordProperty("ConnectMs", fmt::format("{}", fmt::join(connectMs, " ")));
    std::printf("forged bytes in %zu, out %zu; real clients connected in %s ms\n", bytesIn.load(),
                bytesOut, fmt::format("{}", fmt::join(connectMs, ", ")).c_str());
}

TEST(ServerOptionsTest, FlagsOverrideTheConfigFile) {
    ServerOptions options;
    ASSERT_TRUE(ApplyServerConfig("# limits\nmax-rooms = 5\n\nport=9000 # trailing\n", options));
    EXPECT_EQ(options.Core.MaxRooms, 5u);
    EXPECT_EQ(options.Port, 9000);
    auto parsed = ParseServerOptions({"--max-rooms", "7", "--game-version=2.1", "--bind", "::1"});
    ASSERT_TRUE(parsed.IsOk()) << parsed.ErrorMessage();
    EXPECT_EQ(parsed->Core.MaxRooms, 7u);
    EXPECT_EQ(parsed->Core.GameVersion, "2.1");
    EXPECT_EQ(parsed->Bind, "::1");
}

TEST(ServerOptionsTest, BadOptionsAreNamed) {
    struct Case {
        std::vector<std::string> Args;
        std::string Error;
    };
    std::vector<Case> cases = {
        {{"--port", "70000"}, "--port: '70000' is not a valid value for port"},
        {{"--max-rooms", "-1"}, "--max-rooms: '-1' is not a valid value for max-rooms"},
        {{"--messages-per-second", "fast"},
         "--messages-per-second: 'fast' is not a valid value for messages-per-second"},
        {{"--colour", "red"}, "--colour: unknown option 'colour' (see --help)"},
        {{"--port"}, "--port needs a value"},
        {{"--send-reliable-at-once", "yes"},
         "--send-reliable-at-once: 'yes' is not a valid value for send-reliable-at-once"},
        {{"stray"}, "unexpected argument 'stray' (see --help)"},
        {{"--config", "/nonexistent/server.conf"},
         "cannot read the config file '/nonexistent/server.conf'"},
    };
    for (const Case& c : cases) {
        auto parsed = ParseServerOptions(c.Args);
        ASSERT_FALSE(parsed.IsOk()) << c.Error;
        EXPECT_EQ(parsed.ErrorMessage(), c.Error);
    }
    ServerOptions options;
    EXPECT_EQ(ApplyServerConfig("port 9000\n", options).ErrorMessage(),
              "config line 1: expected 'key = value'");
    EXPECT_EQ(ApplyServerConfig("\nmax-rooms = x\n", options).ErrorMessage(),
              "config line 2: 'x' is not a valid value for max-rooms");
}

TEST(ServerOptionsTest, HelpListsEveryConfigKey) {
    std::string help = ServerOptionsHelp();
    for (const char* key : {"--bind", "--port", "--app-identity", "--max-peers-per-address",
                            "--max-cache-bytes-per-room", "--messages-per-second",
                            "--send-interval-ms", "--send-reliable-at-once"}) {
        EXPECT_THAT(help, HasSubstr(key));
    }
}

}  // namespace
}  // namespace vellumbra::net::testing
