// Hand-made ENet datagrams into the server host's receive path. The packaged
// ENet predates upstream fixes to fragment handling, so malformed fragments
// must neither crash the server nor stop it serving other peers.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <vellumbra/net/client/room_client.hpp>
#include <vellumbra/net/transport/enet_transport.hpp>

namespace vellumbra::net {
namespace {

// One fragment command as a test wants it, with nothing checked for consistency, so fields may
// contradict each other. Sequence numbers the command itself, while Start is the sequence of the
// packet's first fragment and ties the pieces together: the two halves of one packet have
// sequences 1 and 2 but both have start 1.
struct Fragment {
    std::uint16_t Sequence = 1;
    std::uint16_t Start = 1;
    std::uint16_t DataLength = 0;
    std::uint32_t Count = 1;
    std::uint32_t Number = 0;
    std::uint32_t TotalLength = 0;
    std::uint32_t Offset = 0;
    std::size_t DataSent = 0;  // bytes actually appended, may differ from DataLength
};

// High byte first: 0x1234 is written as 0x12, 0x34.
void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}
// High half first, so 0x00010002 becomes 00 01 00 02.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    Put16(out, static_cast<std::uint16_t>(v >> 16));
    Put16(out, static_cast<std::uint16_t>(v));
}

// A reliable fragment command on channel 0, fields in network byte order.
std::vector<std::uint8_t> FragmentCommand(const Fragment& f) {
    // 8 is ENet's send-fragment command, and 0x80 is the flag that asks for an acknowledgement.
    // The second byte is the channel.
    std::vector<std::uint8_t> out = {8 | 0x80, 0};
    Put16(out, f.Sequence);
    Put16(out, f.Start);
    Put16(out, f.DataLength);
    Put32(out, f.Count);
    Put32(out, f.Number);
    Put32(out, f.TotalLength);
    Put32(out, f.Offset);
    // Appends DataSent filler bytes whatever DataLength claims, so a fragment can announce 1000
    // bytes and carry none.
    out.insert(out.end(), f.DataSent, 0xAB);
    return out;
}

// A reliable, unfragmented packet on channel 0 carrying `data`.
std::vector<std::uint8_t> ReliableCommand(std::uint16_t sequence,
                                          const std::vector<std::uint8_t>& data) {
    // 6 is ENet's send-reliable command. The length written below is the true one, so only the
    // payload itself can be malformed.
    std::vector<std::uint8_t> out = {6 | 0x80, 0};
    Put16(out, sequence);
    Put16(out, static_cast<std::uint16_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// A Hello in our packet framing, as one ENet packet would carry it.
std::vector<std::uint8_t> HelloPacket() {
    std::vector<std::uint8_t> message = Encode(ClientMessage{Hello{"vellumbra", "1.0"}});
    std::vector<std::uint8_t> out(4 + message.size(), 0);
    // The four-byte frame length is stored low byte first. Filling just the first byte is enough
    // for a message shorter than 256 bytes, as this one is.
    out[0] = static_cast<std::uint8_t>(message.size());
    std::copy(message.begin(), message.end(), out.begin() + 4);
    return out;
}

std::int64_t WallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class EnetDatagramTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto probe = EnetDatagramProbe::Create(_core);
        ASSERT_TRUE(probe.IsOk()) << probe.ErrorMessage();
        _probe = std::move(probe.Value());
    }

    // A fresh client still gets through: the server host is alive and serving.
    bool ServerStillServes() {
        // The client is a real one over loopback. The server host runs only inside the probe's
        // Service call, so the loop has to serve both sides; without it the client would wait out
        // the five seconds.
        RoomClient client(ClientSettings{}, CreateEnetClientLink("127.0.0.1", _probe->Port()));
        if (!client.Connect(WallMs()).IsOk()) {
            return false;
        }
        std::int64_t end = WallMs() + 5000;
        while (WallMs() < end && client.State() != ClientState::Connected) {
            client.Deliver(WallMs());
            client.Flush(WallMs());
            _probe->Service(1);
        }
        return client.State() == ClientState::Connected;
    }

    std::vector<std::string> _lines;
    // The logger writes into _lines, which is therefore declared first and outlives the core. The
    // probe is made on the core and declared last, so it goes first.
    ServerCore _core{ServerSettings{},
                     [this](LogLevel, std::string_view line) { _lines.emplace_back(line); }};
    std::unique_ptr<EnetDatagramProbe> _probe;
};

TEST_F(EnetDatagramTest, InjectedFragmentsReachTheServer) {
    // Two well-formed fragments of one Hello: the core greets the probe's peer,
    // which shows that injected datagrams take the real receive path.
    std::vector<std::uint8_t> packet = HelloPacket();
    // The rounding goes to the second piece: a packet of 21 bytes would split into 10 and 11.
    auto half = static_cast<std::uint16_t>(packet.size() / 2);
    auto total = static_cast<std::uint32_t>(packet.size());
    // DataSent is 0 in both commands because the real bytes are appended by hand instead of the
    // filler.
    std::vector<std::uint8_t> first = FragmentCommand({1, 1, half, 2, 0, total, 0, 0});
    first.insert(first.end(), packet.begin(), packet.begin() + half);
    auto rest = static_cast<std::uint16_t>(packet.size() - half);
    // Start stays 1 and the offset is the length of the first piece, which is how the two are
    // joined again.
    std::vector<std::uint8_t> second = FragmentCommand({2, 1, rest, 2, 1, total, half, 0});
    second.insert(second.end(), packet.begin() + half, packet.end());
    _probe->Inject(first);
    _probe->Inject(second);
    _probe->Service(5);
    // The version comes from the Hello, so this line can appear only once both halves have been
    // put together.
    EXPECT_NE(std::find(_lines.begin(), _lines.end(), "connection 1 connected (version '1.0')"),
              _lines.end());
}

TEST_F(EnetDatagramTest, BrokenFramesAreLoggedWithTheirSizeAndSender) {
    // They were logged as "empty message", which named neither.
    struct Case {
        const char* Name;
        std::vector<std::uint8_t> Packet;
        std::string Line;
    };
    // The expected texts follow from the bytes: 0xC0, 0x27, 0x09, 0x00 read low byte first is
    // 0x000927C0, or 600000. In the second case 7 bytes less the 4 of the length leave 3.
    std::vector<Case> cases = {
        {"length over the cap",
         {0xC0, 0x27, 0x09, 0x00, 1, 2, 3},
         "dropped a malformed message from connection 1: a frame of 600000 bytes exceeds the "
         "limit of 524288"},
        {"length past the packet",
         {100, 0, 0, 0, 1, 2, 3},
         "dropped a malformed message from connection 1: a frame of 100 bytes runs past the end "
         "of its packet (3 bytes left)"},
        {"length cut short",
         {1, 0},
         "dropped a malformed message from connection 1: a frame length cut short by the end of "
         "its packet (2 bytes left)"},
    };
    _probe->Inject(ReliableCommand(1, HelloPacket()));
    // The Hello took sequence 1. ENet hands over reliable commands in order, so the cases go on
    // from 2 without a gap; a skipped number would hold back those after it.
    std::uint16_t sequence = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Cleared so that just this case's lines can match or be shown on failure.
        _lines.clear();
        _probe->Inject(ReliableCommand(sequence++, c.Packet));
        _probe->Service(5);
        EXPECT_NE(std::find(_lines.begin(), _lines.end(), c.Line), _lines.end())
            << (_lines.empty() ? "nothing logged" : _lines.back());
    }
}

TEST_F(EnetDatagramTest, MalformedFragmentsLeaveTheServerServing) {
    struct Case {
        const char* Name;
        Fragment F;
    };
    // In every row but the last, sequence and start are equal, so each opens a packet of its own.
    // The last has sequence 10 and start 9 and so continues the packet begun before the loop.
    std::vector<Case> cases = {
        {"zero length", {1, 1, 0, 2, 0, 16, 0, 0}},
        {"total length below the fragment count", {2, 2, 1, 8, 7, 4, 3, 1}},
        {"offset at the total length", {3, 3, 4, 2, 1, 8, 8, 4}},
        {"length past the datagram", {4, 4, 1000, 2, 0, 2000, 0, 0}},
        {"fragment number past the count", {5, 5, 4, 2, 2, 8, 0, 4}},
        {"huge fragment count", {6, 6, 4, 0xFFFFFFFFu, 0, 8, 0, 4}},
        {"total length past the packet cap", {7, 7, 4, 2, 0, 0x7FFFFFFFu, 0, 4}},
        {"zero fragments", {8, 8, 4, 0, 0, 4, 0, 4}},
        {"zero length into a started packet", {10, 9, 0, 2, 1, 2, 1, 0}},
    };
    // A consistent first half, one byte of two, whose second fragment does not come. It leaves a
    // started packet for the last case to hit.
    _probe->Inject(FragmentCommand({9, 9, 1, 2, 0, 2, 0, 1}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        _probe->Inject(FragmentCommand(c.F));
    }
    // There is no verdict for a single case: what counts is that the host still accepts a new
    // client after all of them.
    EXPECT_TRUE(ServerStillServes());
}

TEST_F(EnetDatagramTest, RandomCommandsLeaveTheServerServing) {
    // The fixed seed gives the same 300 inputs in every run, so a failure can be repeated.
    std::mt19937 random(12345);
    for (int i = 0; i < 300; ++i) {
        // Gives 1 to 64 bytes, never none, so the first byte written below always exists.
        std::vector<std::uint8_t> commands(1 + random() % 64);
        for (auto& byte : commands) {
            byte = static_cast<std::uint8_t>(random());
        }
        // Half of them start like a real command, so they get past the first check.
        if (i % 2 == 0) {
            // The remainder is 0 to 12, the range of ENet's command numbers, with the
            // acknowledgement flag added. The second byte then picks channel 0, if there is a
            // second byte.
            commands[0] = static_cast<std::uint8_t>((random() % 13) | 0x80);
            if (commands.size() > 1) {
                commands[1] = 0;
            }
        }
        _probe->Inject(commands);
    }
    EXPECT_TRUE(ServerStillServes());
}

}  // namespace
}  // namespace vellumbra::net
