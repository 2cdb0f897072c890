// The queue from the server's I/O threads to its room logic. The test is the
// room thread: while it does not serve the core, nothing is applied, as when
// the room logic falls behind a flood.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <thread>
#include <vellumbra/net/server/server_core.hpp>
#include <vellumbra/net/transport/enet_transport.hpp>

#include "room_pump.hpp"

namespace vellumbra::net::testing {
namespace {

using ::testing::ElementsAre;

std::int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Rate limits far above the flood, so that only the hand-over holds it.
ServerSettings UnlimitedRates() {
    ServerSettings settings;
    settings.GameVersion = "1.0";
    settings.MessagesPerSecond = 1e6;
    settings.MessageBurst = 1e6;
    settings.BytesPerSecond = 1e12;
    settings.ByteBurst = 1e12;
    return settings;
}

class HandOverTest : public ::testing::Test {
protected:
    static constexpr int CALLS = 60;
    static constexpr std::size_t CALL_BYTES = 100 * 1000;

    void SetUp() override {
        EnetSettings transport;
        transport.IoThreads = 1;
        transport.MaxPeersPerAddress = 4;
        auto server = EnetServer::Create("127.0.0.1", 0, transport, _core);
        ASSERT_TRUE(server.IsOk()) << server.ErrorMessage();
        _server = std::move(server.Value());
        for (const char* name : {"flooder", "mate"}) {
            ClientSettings settings;
            settings.GameVersion = "1.0";
            _devices.push_back(std::make_unique<Device>(
                name, settings, CreateEnetClientLink("127.0.0.1", _server->Port())));
        }
        ASSERT_TRUE(Enter(*_devices[0], true));
        ASSERT_TRUE(Enter(*_devices[1], false));
        _avatar = _devices[0]->Create("AvatarPlayer");
        ASSERT_TRUE(Run([&] { return _devices[1]->Objects.count(_avatar) == 1; }, true));
    }

    // Steps the clients, and the server core too when serving, until the
    // condition holds or timeoutMs passed.
    bool Run(const std::function<bool()>& condition, bool serving, int timeoutMs = 10000) {
        std::int64_t end = SteadyMs() + timeoutMs;
        while (SteadyMs() < end) {
            if (serving) {
                _server->Service(1);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            for (auto& d : _devices) {
                d->Client.Deliver(SteadyMs());
                d->Client.Flush(SteadyMs());
            }
            if (condition()) {
                return true;
            }
        }
        return false;
    }

    bool Enter(Device& d, bool create) {
        d.Client.SetNickname(d.Name + "_000");
        if (!d.Client.Connect(SteadyMs()).IsOk() ||
            !Run([&] { return d.Client.State() == ClientState::Connected; }, true)) {
            return false;
        }
        if (!(create ? d.Client.CreateRoom("HandOver", {}) : d.Client.JoinRoom("HandOver"))
                 .IsOk()) {
            return false;
        }
        return Run([&] { return d.Client.IsInRoom(); }, true);
    }

    void Flood() {
        for (int i = 0; i < CALLS; ++i) {
            ASSERT_TRUE(_devices[0]
                            ->Client
                            .Call(_avatar, "Note", CallTarget::Others,
                                  {Value(i), Value(Bytes(CALL_BYTES, 7))})
                            .IsOk());
        }
    }

    std::vector<int> NotesReceived() const {
        std::vector<int> numbers;
        for (const std::string& line : _devices[1]->Log) {
            int object = 0, sender = 0, number = 0;
            if (std::sscanf(line.c_str(), "call %d Note from %d {%d,", &object, &sender, &number) ==
                3) {
                numbers.push_back(number);
            }
        }
        return numbers;
    }

    ServerCore _core{UnlimitedRates()};
    std::unique_ptr<EnetServer> _server;
    std::vector<std::unique_ptr<Device>> _devices;
    std::uint32_t _avatar = 0;
};

TEST_F(HandOverTest, FlooderOverItsShareIsReadNoFurtherAndLosesNothing) {
    // Six megabytes of calls while the room logic stands still: the queue
    // took every one of them, however far behind the room logic fell.
    Flood();
    std::size_t most = 0;
    Run(
        [&] {
            most = std::max(most, _server->HandOverBytes());
            return false;
        },
        false, 1500);
    EXPECT_GT(most, 0u);
    // One peer's share (4 MiB), and the call that took it past, counted as
    // the most that its bytes could decode to.
    EXPECT_LE(most, 4u * 1024 * 1024 + CALL_BYTES + 1024 + MAX_MESSAGE_VALUES * sizeof(Value));
    // Once the room logic runs again the rest is read, in order, once.
    std::vector<int> expected(CALLS);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_TRUE(Run([&] { return NotesReceived().size() >= CALLS; }, true, 20000));
    EXPECT_EQ(NotesReceived(), expected);
    EXPECT_TRUE(_devices[0]->Client.IsInRoom());
}

TEST_F(HandOverTest, FlooderThatStaysOverItsShareIsCutAndItsRoomMateStays) {
    Flood();
    Run([] { return false; }, false, 6000);
    ASSERT_TRUE(
        Run([&] { return _devices[0]->Client.State() == ClientState::Disconnected; }, true));
    EXPECT_THAT(_devices[0]->TakeLog("disconnected"),
                ElementsAre("disconnected RateLimitExceeded"));
    EXPECT_TRUE(_devices[1]->Client.IsInRoom());
    EXPECT_LT(NotesReceived().size(), static_cast<std::size_t>(CALLS));
}

}  // namespace
}  // namespace vellumbra::net::testing
