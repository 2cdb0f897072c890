// The real room server behind the fault proxy: links that hold through loss,
// duplication, delay and jitter, and blackouts that drop a peer only when it
// is really gone. These run in real time (a minute and a half in all);
// VELLUMBRA_SOAK_SECONDS lengthens the lossy room's run, to 600 for the soak.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fault_proxy.hpp>
#include <thread>
#include <vellumbra/net/transport/enet_transport.hpp>

#include "net/room_pump.hpp"
#include "support/server_process.hpp"

namespace vellumbra::net::testing {
namespace {

using vellumbra::testing::ServerProcess;
using vellumbra::tools::FaultConditions;
using vellumbra::tools::FaultProxy;
using vellumbra::tools::FaultProxySettings;

// Milliseconds on the steady clock, which never steps back when the system time is changed. Its
// zero point is arbitrary, so only differences between two readings mean anything.
std::int64_t WallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Each test gets its own server and a list of clients that move only when RunUntil steps them on
// the test's thread. A wait done any other way, such as a plain sleep, would leave their links
// unserved.
class LossyLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The version must equal the one Add gives its clients. All clients share one loopback
        // address, and the lossy test has 17 of them at once, so the per-address limit is set
        // above that.
        _port = _server.StartOnLoopback({"--game-version", "1.0", "--max-peers-per-address", "64"});
        ASSERT_NE(_port, 0) << _server.Error << _server.Output;
    }

    // Applies the same conditions in both directions: at a loss of 0.2 each way, a packet and its
    // answer both get through 0.8 * 0.8 = 64% of the time. Returns null on failure, so callers
    // must check before asking for the port.
    std::unique_ptr<FaultProxy> Proxy(const FaultConditions& each) {
        FaultProxySettings settings;
        settings.ToServer = each;
        settings.ToClient = each;
        // The first proxy of a test gets seed 1234, the second 1235, and so on, the same in each
        // run.
        settings.Seed = 1234 + _proxies;
        ++_proxies;
        auto proxy = FaultProxy::Start("127.0.0.1", _port, settings);
        EXPECT_TRUE(proxy.IsOk()) << proxy.ErrorMessage();
        return proxy.IsOk() ? std::move(proxy.Value()) : nullptr;
    }

    // The port decides the path: the server's own for a direct link, a proxy's for a faulty one.
    // The returned reference stays good as more devices are added, since the vector holds
    // pointers; clearing _devices ends it.
    Device& Add(const std::string& name, std::uint16_t port) {
        ClientSettings settings;
        settings.GameVersion = "1.0";
        _devices.push_back(
            std::make_unique<Device>(name, settings, CreateEnetClientLink("127.0.0.1", port)));
        return *_devices.back();
    }

    // Steps every client until the condition holds or timeoutMs passed;
    // `each` runs once per pass, before the condition.
    bool RunUntil(const std::function<bool()>& condition, std::int64_t timeoutMs,
                  const std::function<void()>& each = {}) {
        std::int64_t end = WallMs() + timeoutMs;
        // The condition is tested only after a pass over the clients, so a timeout of zero returns
        // false without testing it.
        while (WallMs() < end) {
            for (auto& d : _devices) {
                d->Client.Deliver(WallMs());
                d->Client.Flush(WallMs());
            }
            if (each) {
                each();
            }
            if (condition()) {
                return true;
            }
            // A pass every 10 ms, as often as a client at 100 frames a second
            // serves its link (every 2 ms, these passes were a core's third).
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    void RunFor(std::int64_t ms, const std::function<void()>& each = {}) {
        // A condition that never holds makes the loop use up the whole time.
        RunUntil([] { return false; }, ms, each);
    }

    // Connects, then creates or joins the room, and returns false at the first step that fails.
    // The timeout counts for each of the two waits separately, so a call can take up to twice that
    // long. The other devices are stepped meanwhile too.
    bool Enter(Device& d, const std::string& room, bool create, std::int64_t timeoutMs = 30000) {
        d.Client.SetNickname(d.Name + "_000");
        if (!d.Client.Connect(WallMs()).IsOk() ||
            !RunUntil([&] { return d.Client.State() == ClientState::Connected; }, timeoutMs)) {
            return false;
        }
        if (!(create ? d.Client.CreateRoom(room, {}) : d.Client.JoinRoom(room)).IsOk()) {
            return false;
        }
        return RunUntil([&] { return d.Client.IsInRoom(); }, timeoutMs);
    }

    // Picks the log lines that begin with either text; rfind from position 0 can match only at the
    // start of the line.
    static std::vector<std::string> Disconnects(Device& d) {
        std::vector<std::string> out;
        for (const std::string& line : d.Log) {
            if (line.rfind("disconnected", 0) == 0 || line.rfind("peer left", 0) == 0) {
                out.push_back(line);
            }
        }
        return out;
    }

    ServerProcess _server;
    std::uint16_t _port = 0;
    int _proxies = 0;
    // Declared after _server, so destroyed before it: the clients go while the server object still
    // exists.
    std::vector<std::unique_ptr<Device>> _devices;
};

TEST_F(LossyLinkTest, SixteenPeersHoldAtTwentyPercentLossAndEveryCallArrivesOnceInOrder) {
    std::int64_t seconds = 60;
    if (const char* soak = std::getenv("VELLUMBRA_SOAK_SECONDS")) {
        // Text that is not a number reads as 0, which the lower bound turns into a one-second run.
        seconds = std::max<std::int64_t>(1, std::atoll(soak));
    }
    FaultConditions bad;
    bad.Loss = 0.2;
    bad.Duplication = 0.2;
    bad.DelayMs = 100;
    bad.JitterMs = 50;
    auto proxy = Proxy(bad);
    ASSERT_TRUE(proxy);
    constexpr int PEERS = 16;
    std::vector<Device*> peers;
    std::vector<std::uint32_t> avatars;
    // All at once, as a room fills when a class starts.
    for (int i = 0; i < PEERS; ++i) {
        Device& d = Add(fmt::format("p{}", i), proxy->Port());
        d.Client.SetNickname(d.Name + "_000");
        ASSERT_TRUE(d.Client.Connect(WallMs()).IsOk());
        peers.push_back(&d);
    }
    auto all = [&](auto predicate) { return std::all_of(peers.begin(), peers.end(), predicate); };
    ASSERT_TRUE(RunUntil(
        [&] { return all([](Device* d) { return d->Client.State() == ClientState::Connected; }); },
        30000));
    ASSERT_TRUE(peers[0]->Client.CreateRoom("Lossy", {}).IsOk());
    // The room must exist before the others ask to join it.
    ASSERT_TRUE(RunUntil([&] { return peers[0]->Client.IsInRoom(); }, 30000));
    for (int i = 1; i < PEERS; ++i) {
        ASSERT_TRUE(peers[i]->Client.JoinRoom("Lossy").IsOk());
    }
    ASSERT_TRUE(
        RunUntil([&] { return all([](Device* d) { return d->Client.IsInRoom(); }); }, 30000));
    for (Device* d : peers) {
        avatars.push_back(d->Create("AvatarPlayer"));
        int step = 0;
        // Each lambda holds its own copy of the counter, so an avatar writes 1, 2, 3 and so on,
        // and no write repeats the one before.
        d->Probe(avatars.back()).Writes = [step]() mutable { return ValueArray{Value(++step)}; };
    }
    ASSERT_TRUE(RunUntil(
        [&] {
            return std::all_of(peers.begin(), peers.end(), [](Device* d) {
                return d->Client.Peers().size() == PEERS && d->Objects.size() == PEERS;
            });
        },
        30000));
    for (Device* d : peers) {
        d->TakeLog();
    }

    // Each peer sends a numbered call twice a second, buffered and not in turn.
    std::vector<int> sent(PEERS, 0);
    std::int64_t next = WallMs();
    RunFor(seconds * 1000, [&] {
        if (WallMs() < next) {
            return;
        }
        // Advancing from the planned time, not from now, keeps late passes from lowering the rate.
        // Over 60 seconds that gives about 120 calls per peer.
        next += 500;
        for (int i = 0; i < PEERS; ++i) {
            int n = ++sent[i];
            peers[i]->Client.Call(avatars[i], "Seq", CallTarget::Others, {Value(n)},
                                  {.Buffered = n % 2 == 0});
        }
    });
    // Returns the arguments of one sender's calls in log order, such as {3}. The space after the
    // avatar's number in the prefix keeps avatar 1 from matching lines of avatar 12.
    auto callsFrom = [&](Device& d, int sender) {
        std::vector<std::string> out;
        std::string prefix = fmt::format("call {} Seq ", avatars[sender]);
        for (const std::string& line : d.Log) {
            if (line.rfind(prefix, 0) == 0) {
                out.push_back(line.substr(line.find('{')));
            }
        }
        return out;
    };
    // After four calls this gives {1} {2} {3} {4}, or {2} {4} for the buffered ones alone.
    auto expected = [&](int sender, bool buffedOnly) {
        std::vector<std::string> out;
        for (int n = 1; n <= sent[sender]; ++n) {
            if (!buffedOnly || n % 2 == 0) {
                out.push_back(fmt::format("{{{}}}", n));
            }
        }
        return out;
    };
    // Compares counts only, so a duplicate could stand in for a missing call here; the exact
    // comparison afterwards tells them apart. A peer is not checked against itself, as its calls
    // go to the others.
    auto complete = [&] {
        for (int r = 0; r < PEERS; ++r) {
            for (int s = 0; s < PEERS; ++s) {
                if (r != s && callsFrom(*peers[r], s).size() < static_cast<std::size_t>(sent[s])) {
                    return false;
                }
            }
        }
        return true;
    };
    // The result is not checked, because the comparisons below show which pair of peers fell
    // short.
    RunUntil(complete, 30000);
    for (int r = 0; r < PEERS; ++r) {
        EXPECT_THAT(Disconnects(*peers[r]), ::testing::IsEmpty()) << peers[r]->Name;
        EXPECT_TRUE(peers[r]->Client.IsInRoom()) << peers[r]->Name;
        for (int s = 0; s < PEERS; ++s) {
            if (r != s) {
                // Equal lists mean nothing lost, repeated or out of order.
                EXPECT_EQ(callsFrom(*peers[r], s), expected(s, false))
                    << peers[r]->Name << " from " << peers[s]->Name;
            }
        }
    }

    // A later joiner, through the same bad link, gets every buffered call.
    Device& late = Add("late", proxy->Port());
    ASSERT_TRUE(Enter(late, "Lossy", false));
    ASSERT_TRUE(RunUntil(
        [&] {
            for (int s = 0; s < PEERS; ++s) {
                if (callsFrom(late, s).size() < expected(s, true).size()) {
                    return false;
                }
            }
            return true;
        },
        30000));
    EXPECT_EQ(late.Client.Peers().size(), PEERS + 1u);
    for (int s = 0; s < PEERS; ++s) {
        // An odd-numbered call in the list would fail this too, since those were sent unbuffered.
        EXPECT_EQ(callsFrom(late, s), expected(s, true)) << "from " << peers[s]->Name;
    }
}

TEST_F(LossyLinkTest, OnlyABlackoutLongerThanTheTimeoutDropsThePeer) {
    struct Case {
        std::int64_t BlackoutMs;
        bool Dropped;
    };
    for (Case c : {Case{5000, false}, Case{12000, true}}) {
        SCOPED_TRACE(c.BlackoutMs);
        // Both cases run in one test against the same server, so the first case's clients are
        // removed and each case uses a room of its own.
        _devices.clear();
        auto proxy = Proxy({});
        ASSERT_TRUE(proxy);
        // The watcher bypasses the proxy, so the blackout cuts off the phone alone.
        Device& watcher = Add("w", _port);
        Device& phone = Add("p", proxy->Port());
        std::string room = fmt::format("Blackout{}", c.BlackoutMs);
        ASSERT_TRUE(Enter(watcher, room, true));
        ASSERT_TRUE(Enter(phone, room, false));
        watcher.TakeLog();
        phone.TakeLog();
        proxy->SetBlackout(true);
        // Both clients are still stepped during the blackout, so their own timeouts can run.
        RunFor(c.BlackoutMs);
        proxy->SetBlackout(false);
        if (c.Dropped) {
            // Checked without further waiting: the watcher must have been told before the 12
            // seconds were over.
            EXPECT_THAT(Disconnects(watcher), ::testing::ElementsAre("peer left 2 p_000"));
            // The phone learns it too, from its own side of the link.
            EXPECT_TRUE(
                RunUntil([&] { return phone.Client.State() == ClientState::Disconnected; }, 5000));
        } else {
            // An object made after the blackout has to reach the watcher, which shows that the
            // link still carries traffic and not merely that no drop was logged.
            std::uint32_t avatar = phone.Create("AvatarPlayer");
            ASSERT_TRUE(RunUntil([&] { return watcher.Objects.count(avatar) == 1; }, 5000));
            EXPECT_THAT(Disconnects(watcher), ::testing::IsEmpty());
            EXPECT_THAT(Disconnects(phone), ::testing::IsEmpty());
        }
    }
}

}  // namespace
}  // namespace vellumbra::net::testing
