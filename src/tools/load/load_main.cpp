// vellumbra-load: headless bots that join rooms of a room server over UDP and
// stream a pose at 10 Hz, to measure what the server delivers and how fast.
//
// With --bare the bots skip the room service and send the same traffic (pose,
// buffered call, ping) to a bare relay (bench/enet_bare_relay.cpp), the
// yardstick for our own overhead.

#include <fmt/format.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>
#include <vellumbra/net/client/room_client.hpp>
#include <vellumbra/net/transport/enet_transport.hpp>
#include <vellumbra/voice/tone_generator.hpp>
#include <vellumbra/voice/voice_codec.hpp>
#include <vellumbra/voice/voice_frame.hpp>

namespace {

using namespace vellumbra::net;
using Clock = std::chrono::steady_clock;

const Clock::time_point START = Clock::now();

std::int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - START).count();
}
std::int64_t NowMs() {
    return NowUs() / 1000;
}

struct Endpoint {
    std::string Host = "127.0.0.1";
    std::uint16_t Port = 7350;
};

struct Options {
    // Bot i connects to Servers[i % size]: one server, or the servers of a
    // cluster, which redirect a bot whose room lives elsewhere.
    std::vector<Endpoint> Servers;
    // Their CPU is summed.
    std::vector<int> ServerPids;
    int Clients = 16;
    int Rooms = 2;
    int Seconds = 10;
    int Threads = 8;
    int Processes = 1;
    int BufferedEveryMs = 3000;
    bool Bare = false;
    // The bare bots' first workload: poses only, no calls or pings.
    bool BarePosesOnly = false;
    int VoiceSpeakers = 0;
    int Flooders = 0;
};

void Usage() {
    std::puts(
        "Usage: vellumbra-load --server HOST:PORT --clients N --rooms R --seconds S\n"
        "                      [--threads T] [--processes P] [--server-pid PID]\n"
        "                      [--buffered-every-ms MS] [--bare] [--bare-poses-only]\n"
        "                      [--voice-speakers K] [--flooders F]\n"
        "--server and --server-pid may be given again: the bots of each room take the servers in\n"
        "turn (following redirects between them) and the servers' CPU is summed.\n"
        "The time from each bot's first join request to its join is reported apart for joins\n"
        "served where asked and joins redirected to another server.\n"
        "N bots over R rooms stream a pose (7 floats) at 10 Hz and send a buffered call every\n"
        "MS milliseconds, for S seconds once all are in their rooms. Reports offered and\n"
        "delivered messages a second, latency p50/p99, and (with --server-pid) the server's CPU\n"
        "and memory. --bare talks to the bare relay instead, the same rooms and traffic: the\n"
        "pose, the buffered call (which the relay forwards to the room) and the room client's\n"
        "ping every 2 s (which it sends back); --bare-poses-only drops the calls and pings.\n"
        "--processes P: the bots run in P processes of T threads each, whole rooms to a\n"
        "process, so that the tool's own passes stay short at many thousand bots.\n"
        "--voice-speakers K: K bots of each room also speak a tone through the voice encoder at\n"
        "50 frames a second; voice frames offered and delivered a second and their latency are\n"
        "reported apart.\n"
        "--flooders F: one bot in each of the first F rooms sends a 500 KB call to its room 40\n"
        "times a second while measuring; its room-mates' latency and losses are reported apart.");
}

bool Parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        try {
            if (arg == "--server") {
                std::string value = next();
                auto colon = value.rfind(':');
                if (colon == std::string::npos) {
                    return false;
                }
                o.Servers.push_back({value.substr(0, colon), static_cast<std::uint16_t>(std::stoi(
                                                                 value.substr(colon + 1)))});
            } else if (arg == "--clients") {
                o.Clients = std::stoi(next());
            } else if (arg == "--rooms") {
                o.Rooms = std::stoi(next());
            } else if (arg == "--seconds") {
                o.Seconds = std::stoi(next());
            } else if (arg == "--threads") {
                o.Threads = std::stoi(next());
            } else if (arg == "--processes") {
                o.Processes = std::stoi(next());
            } else if (arg == "--server-pid") {
                o.ServerPids.push_back(std::stoi(next()));
            } else if (arg == "--buffered-every-ms") {
                o.BufferedEveryMs = std::stoi(next());
            } else if (arg == "--voice-speakers") {
                o.VoiceSpeakers = std::stoi(next());
            } else if (arg == "--flooders") {
                o.Flooders = std::stoi(next());
            } else if (arg == "--bare") {
                o.Bare = true;
            } else if (arg == "--bare-poses-only") {
                o.Bare = true;
                o.BarePosesOnly = true;
            } else {
                return false;
            }
        } catch (...) {
            return false;
        }
    }
    if (o.Servers.empty()) {
        o.Servers.push_back({});
    }
    // Bounded on purpose: a load run never outgrows one machine's loopback (each
    // bot holds a socket).
    return o.Servers.size() <= 64 && o.Clients > 0 && o.Clients <= 16384 && o.Rooms > 0 &&
           o.Seconds > 0 && o.Seconds <= 600 && o.Threads > 0 && o.Threads <= 64 &&
           o.Processes > 0 && o.Processes <= 32 && o.VoiceSpeakers >= 0 && o.VoiceSpeakers <= 64 &&
           o.Flooders >= 0 && o.Flooders <= o.Rooms;
}

// Latency histogram in 10 µs steps up to 1 s, one per thread; plain data, so
// that bot processes can fill it in shared memory.
struct Histogram {
    static constexpr std::size_t BINS = 100000;
    std::array<std::uint64_t, BINS + 1> Counts{};
    void Add(std::int64_t us) {
        std::size_t bin = static_cast<std::size_t>(std::max<std::int64_t>(0, us) / 10);
        ++Counts[std::min(bin, BINS)];
    }
    void Merge(const Histogram& other) {
        for (std::size_t i = 0; i <= BINS; ++i) {
            Counts[i] += other.Counts[i];
        }
    }
    double PercentileMs(double p) const {
        std::uint64_t total = 0;
        for (std::uint64_t c : Counts) {
            total += c;
        }
        if (total == 0) {
            return 0.0;
        }
        auto want = static_cast<std::uint64_t>(p * static_cast<double>(total));
        std::uint64_t seen = 0;
        for (std::size_t i = 0; i <= BINS; ++i) {
            seen += Counts[i];
            if (seen > want) {
                return static_cast<double>(i) * 0.01;
            }
        }
        return 1000.0;
    }
};

struct Tally {
    std::uint64_t Offered = 0;
    std::uint64_t Delivered = 0;
    Histogram Latency;
    // Poses received by the room-mates of a flooder, apart from the rest.
    std::uint64_t FloodedDelivered = 0;
    Histogram FloodedLatency;
    // Passes over this thread's bots while measuring and the time they took:
    // a receipt waits for its bot's turn, so a slow pass shows as latency.
    std::uint64_t VoiceOffered = 0;
    std::uint64_t VoiceDelivered = 0;
    Histogram VoiceLatency;
    std::uint64_t Passes = 0;
    std::int64_t PassUs = 0;
    std::int64_t LongestPassUs = 0;
    // From a bot's first join request to its join, served by the server
    // asked or after a redirect.
    Histogram JoinDirect;
    Histogram JoinRedirected;
    std::uint64_t JoinsDirect = 0;
    std::uint64_t JoinsRedirected = 0;
};

// Poses carry their send time in microseconds as the last value.
ValueArray Pose(int bot) {
    float f = static_cast<float>(bot);
    return {Value(glm::vec3(f, 1.5f, -f)), Value(glm::quat(1.0f, 0.0f, 0.0f, 0.0f)),
            Value(static_cast<std::int32_t>(NowUs()))};
}

void Measure(Tally& tally, const ValueArray& values, bool measuring, bool flooded = false) {
    if (!measuring || values.size() != 3 || !values[2].AsInt()) {
        return;
    }
    ++(flooded ? tally.FloodedDelivered : tally.Delivered);
    (flooded ? tally.FloodedLatency : tally.Latency)
        .Add(static_cast<std::int32_t>(static_cast<std::uint32_t>(NowUs()) -
                                       static_cast<std::uint32_t>(*values[2].AsInt())));
}

// What a flooder sends its room 40 times a second: within the message rate,
// far past the byte rate.
constexpr std::size_t FLOOD_CALL_BYTES = 500 * 1000;
constexpr std::int64_t FLOOD_EVERY_MS = 25;

// The server a bot connects to: the bots of one room take the servers in
// turn, so that in a cluster most of them are redirected to their room's.
std::size_t ServerOf(int index, const Options& o) {
    return static_cast<std::size_t>(index / o.Rooms) % o.Servers.size();
}

// A bot with nothing arriving and nothing to send is still stepped this often,
// for ENet's retransmissions and pings.
constexpr std::int64_t HOUSEKEEPING_MS = 50;

// When each speaker's stream began (microseconds), by room and peer number:
// a frame's timestamp counts samples from there, so its age on arrival is its
// mouth-to-ear latency over the network.
class VoiceStarts {
public:
    void Set(const std::string& room, std::int32_t peer, std::int64_t startUs) {
        std::lock_guard lock(_mutex);
        _starts[{room, peer}] = startUs;
    }
    std::optional<std::int64_t> Find(const std::string& room, std::int32_t peer) const {
        std::lock_guard lock(_mutex);
        auto it = _starts.find({room, peer});
        return it == _starts.end() ? std::nullopt : std::optional<std::int64_t>(it->second);
    }

private:
    mutable std::mutex _mutex;
    std::map<std::pair<std::string, std::int32_t>, std::int64_t> _starts;
};
VoiceStarts g_voiceStarts;

// A room-service bot: joins its room (creating it when missing), creates its
// avatar, streams its pose and now and then sends a buffered call.
class Bot : public RoomListener, public ObjectSpawner, public ObjectHandler {
public:
    Bot(int index, const Options& o, Tally& tally, const std::atomic<bool>& measuring)
        : _index(index),
          _room(fmt::format("load-{}", index % o.Rooms)),
          _bufferedEveryMs(o.BufferedEveryMs),
          _tally(tally),
          _measuring(measuring),
          _speaks(index / o.Rooms < o.VoiceSpeakers),
          _floods(index < o.Flooders),
          _flooded(index % o.Rooms < o.Flooders && index >= o.Flooders),
          _client(ClientSettings{},
                  CreateEnetClientLink(o.Servers[ServerOf(index, o)].Host,
                                       o.Servers[ServerOf(index, o)].Port, Transport())) {
        _client.SetLinkFactory(EnetLinkFactory(Transport()));
        _client.AddListener(this);
        _client.SetSpawner(this);
        _client.SetNickname(fmt::format("bot{}_000", index));
        (void)_client.Connect(NowMs());
    }

    static EnetSettings Transport() {
        EnetSettings settings;
        settings.PeerTimeoutMs = 15000;
        return settings;
    }

    void Step() {
        std::int64_t now = NowMs();
        _stepMs = now;
        _client.Deliver(now);
        if (_avatar != 0 && _bufferedEveryMs > 0 && now - _lastBufferedMs >= _bufferedEveryMs) {
            _lastBufferedMs = now;
            (void)_client.Call(_avatar, "UpdateText", CallTarget::Others,
                               {Value(fmt::format("bot {} at {}", _index, now))}, {true, 1});
        }
        if (_speaks && _avatar != 0) {
            Speak();
        }
        if (_floods && _avatar != 0 && _measuring && now - _lastFloodMs >= FLOOD_EVERY_MS) {
            _lastFloodMs = now;
            (void)_client.Call(_avatar, "Flood", CallTarget::Others, {_floodPayload});
        }
        _client.Flush(now);
    }

    bool Ready() const { return _avatar != 0; }
    bool Lost() const { return _lost; }
    bool Floods() const { return _floods; }
    bool IsFlooded() const { return _flooded; }
    int WaitHandle() const { return _client.WaitHandle(); }
    // When this bot must be stepped even if nothing arrives: its next pose
    // or buffered call, or ENet's housekeeping.
    std::int64_t NextDueMs() const {
        std::int64_t due = _stepMs + HOUSEKEEPING_MS;
        if (_floods) {
            due = std::min(due, _lastFloodMs + FLOOD_EVERY_MS);
        }
        // While joining, a redirect's second link has no place in the
        // thread's wait: stepping often keeps the join times exact.
        if (_joinStartUs != 0 && _avatar == 0) {
            due = _stepMs + 1;
        }
        if (_avatar != 0) {
            due = std::min(due, _lastWriteMs + 1000 / ClientSettings{}.SendRateHz);
            if (_bufferedEveryMs > 0) {
                due = std::min(due, _lastBufferedMs + _bufferedEveryMs);
            }
        }
        return due;
    }

    void OnConnected() override {
        if (_joinStartUs == 0) {
            _joinStartUs = NowUs();
        }
        (void)_client.JoinRoom(_room);
    }
    void OnJoinFailed(RefusalCode code, const std::string&) override {
        if (code == RefusalCode::RoomNotFound) {
            (void)_client.CreateRoom(_room, RoomOptions{});
        }
    }
    void OnCreateFailed(RefusalCode code, const std::string&) override {
        if (code == RefusalCode::RoomExists) {
            (void)_client.JoinRoom(_room);
        }
    }
    void OnJoined() override {
        // The tally's histograms are this thread's own, and joins end before
        // measuring begins.
        std::int64_t took = NowUs() - _joinStartUs;
        if (_client.RedirectedJoins() > 0) {
            ++_tally.JoinsRedirected;
            _tally.JoinRedirected.Add(took);
        } else {
            ++_tally.JoinsDirect;
            _tally.JoinDirect.Add(took);
        }
        auto id = _client.CreateObject("AvatarPlayer", glm::vec3(0.0f), glm::quat(1, 0, 0, 0), 0,
                                       {}, OwnershipRule::Fixed, this);
        _avatar = id.IsOk() ? id.Value() : 0;
        _lastBufferedMs = NowMs() + (_index * 37) % std::max(1, _bufferedEveryMs);
    }
    void OnDisconnected(DisconnectCause) override { _lost = true; }

    void OnVoice(const Bytes& bytes, std::int32_t sender) override {
        auto frame = vellumbra::voice::ReadVoiceFrame(bytes);
        if (!_measuring || !frame.IsOk()) {
            return;
        }
        auto start = _voiceStarts.find(sender);
        if (start == _voiceStarts.end()) {
            std::optional<std::int64_t> found = g_voiceStarts.Find(_room, sender);
            if (!found) {
                return;
            }
            start = _voiceStarts.emplace(sender, *found).first;
        }
        const std::int64_t spokenUs =
            start->second + static_cast<std::int64_t>(frame->Header.Timestamp) * 1000000 /
                                vellumbra::voice::VOICE_SAMPLE_RATE;
        ++_tally.VoiceDelivered;
        _tally.VoiceLatency.Add(NowUs() - spokenUs);
    }

    // Frames due since the stream began, each encoded and sent at once.
    void Speak() {
        namespace voice = vellumbra::voice;
        const std::int64_t now = NowUs();
        if (!_encoder) {
            _encoder = voice::VoiceEncoder::Create().Value();
            _tone = std::make_unique<voice::ToneGenerator>(
                200.0f + 10.0f * static_cast<float>(_index % 50), 0.4f, voice::VOICE_SAMPLE_RATE);
            _voiceStartUs = now;
            g_voiceStarts.Set(_room, _client.LocalPeer(), now);
        }
        const std::int64_t due = (now - _voiceStartUs) / (voice::VOICE_FRAME_MS * 1000) + 1;
        // A bot that fell behind skips ahead rather than spiralling: what it
        // could not encode in time was never offered.
        constexpr std::int64_t MAX_BACKLOG = 5;
        _framesSent = std::max(_framesSent, due - MAX_BACKLOG);
        std::array<float, voice::VOICE_FRAME_SAMPLES> samples{};
        for (; _framesSent < due; ++_framesSent) {
            _tone->Fill(samples);
            auto packet = _encoder->Encode(samples);
            const auto sequence = static_cast<std::uint16_t>(_framesSent);
            const auto timestamp =
                static_cast<std::uint32_t>(_framesSent * voice::VOICE_FRAME_SAMPLES);
            _client.SendVoice(voice::WriteVoiceFrame(
                {voice::VOICE_FRAME_VERSION, sequence, timestamp}, packet.Value()));
            if (_measuring) {
                ++_tally.VoiceOffered;
            }
        }
    }

    ObjectHandler* Spawn(const ObjectInfo&) override { return &_remote; }

    void OnStreamWrite(ValueArray& values) override {
        _lastWriteMs = _stepMs;
        values = Pose(_index);
        if (_measuring) {
            ++_tally.Offered;
        }
    }

private:
    struct Remote : ObjectHandler {
        explicit Remote(Bot* owner) : Owner(owner) {}
        Bot* Owner;
        void OnStreamRead(const ValueArray& values, std::int32_t) override {
            Measure(Owner->_tally, values, Owner->_measuring, Owner->_flooded);
        }
    };

    int _index;
    std::string _room;
    int _bufferedEveryMs;
    Tally& _tally;
    const std::atomic<bool>& _measuring;
    bool _speaks = false;
    bool _floods = false;
    bool _flooded = false;
    std::int64_t _lastFloodMs = 0;
    Value _floodPayload{Bytes(FLOOD_CALL_BYTES, 0x5A)};
    RoomClient _client;
    Remote _remote{this};
    std::uint32_t _avatar = 0;
    std::int64_t _lastBufferedMs = 0;
    std::int64_t _lastWriteMs = 0;
    std::int64_t _stepMs = 0;
    bool _lost = false;
    std::unique_ptr<vellumbra::voice::VoiceEncoder> _encoder;
    std::unique_ptr<vellumbra::voice::ToneGenerator> _tone;
    std::int64_t _voiceStartUs = 0;
    std::int64_t _framesSent = 0;
    std::map<std::int32_t, std::int64_t> _voiceStarts;
    std::int64_t _joinStartUs = 0;
};

// The bare relay is plain ENet, without the connect cookie.
EnetSettings BareTransport() {
    EnetSettings settings = Bot::Transport();
    settings.ConnectCookie = false;
    return settings;
}

// A bot for the bare relay: no room service, but the traffic of a room-service
// bot: its pose every 100 ms, its buffered call and the room client's ping.
class BareBot {
public:
    BareBot(int index, const Options& o, Tally& tally, const std::atomic<bool>& measuring)
        : _index(index),
          _room(index % o.Rooms),
          _bufferedEveryMs(o.BarePosesOnly ? 0 : o.BufferedEveryMs),
          _pingEveryMs(o.BarePosesOnly ? 0 : ClientSettings{}.PingIntervalMs),
          _tally(tally),
          _measuring(measuring),
          _link(CreateEnetClientLink(o.Servers[ServerOf(index, o)].Host,
                                     o.Servers[ServerOf(index, o)].Port, BareTransport())) {
        _link->Connect(NowMs());
    }

    void Step() {
        std::int64_t now = NowMs();
        _stepMs = now;
        for (LinkEvent& event : _link->Poll(now)) {
            if (event.What == LinkEvent::Kind::Connected) {
                // The relay's only rule: the first packet names the room, the
                // same room the room-service bot of this index joins.
                _link->Send(Channel::Reliable, {static_cast<std::uint8_t>(_room),
                                                static_cast<std::uint8_t>(_room >> 8)});
                _connected = true;
                // As the room-service bot: its call's phase, and pings
                // counted from the connect.
                _lastBufferedMs = now + (_index * 37) % std::max(1, _bufferedEveryMs);
                _lastPingMs = now;
            } else if (event.What == LinkEvent::Kind::Disconnected) {
                _lost = true;
            } else {
                auto decoded = DecodeClientMessage(event.Bytes);
                if (decoded.IsOk()) {
                    if (auto* stream = std::get_if<WriteStream>(&decoded.Value())) {
                        Measure(_tally, stream->Values, _measuring);
                    }
                }
            }
        }
        if (_connected && _bufferedEveryMs > 0 && now - _lastBufferedMs >= _bufferedEveryMs) {
            _lastBufferedMs = now;
            _link->Send(
                Channel::Reliable,
                Encode(ClientMessage{SendCall{static_cast<std::uint32_t>(_index + 1),
                                              "UpdateText",
                                              CallTarget::Others,
                                              true,
                                              1,
                                              {Value(fmt::format("bot {} at {}", _index, now))}}}));
        } else if (_connected && _pingEveryMs > 0 && now - _lastPingMs >= _pingEveryMs) {
            // The relay answers a packet whose first message is a ping, so a
            // ping never shares its packet with a call.
            _lastPingMs = now;
            _link->Send(Channel::Reliable,
                        Encode(ClientMessage{Ping{static_cast<std::uint32_t>(now)}}));
        }
        if (_connected && now - _lastSendMs >= 100) {
            _lastSendMs = now;
            _link->Send(Channel::Stream,
                        Encode(ClientMessage{
                            WriteStream{static_cast<std::uint32_t>(_index + 1), Pose(_index)}}));
            if (_measuring) {
                ++_tally.Offered;
            }
        }
        _link->Flush(now);
    }

    bool Ready() const { return _connected; }
    bool Lost() const { return _lost; }
    bool Floods() const { return false; }
    bool IsFlooded() const { return false; }
    int WaitHandle() const { return _link->WaitHandle(); }
    // As the room-service bot: the ping is not waited for, it leaves with
    // the next step.
    std::int64_t NextDueMs() const {
        std::int64_t due = _stepMs + HOUSEKEEPING_MS;
        if (!_connected) {
            return due;
        }
        due = std::min(due, _lastSendMs + 100);
        if (_bufferedEveryMs > 0) {
            due = std::min(due, _lastBufferedMs + _bufferedEveryMs);
        }
        return due;
    }

private:
    int _index;
    int _room;
    int _bufferedEveryMs;
    std::int64_t _pingEveryMs;
    Tally& _tally;
    const std::atomic<bool>& _measuring;
    std::unique_ptr<ClientLink> _link;
    bool _connected = false;
    bool _lost = false;
    std::int64_t _lastSendMs = 0;
    std::int64_t _lastBufferedMs = 0;
    std::int64_t _lastPingMs = 0;
    std::int64_t _stepMs = 0;
};

struct ProcessSample {
    double CpuSeconds = 0.0;
    double RssMb = 0.0;
    bool Ok = false;
};

ProcessSample SampleProcess(int pid);

// The servers' CPU and memory together; not Ok when one cannot be read.
ProcessSample SampleProcesses(const std::vector<int>& pids) {
    ProcessSample total;
    total.Ok = !pids.empty();
    for (int pid : pids) {
        ProcessSample one = SampleProcess(pid);
        total.Ok = total.Ok && one.Ok;
        total.CpuSeconds += one.CpuSeconds;
        total.RssMb += one.RssMb;
    }
    return total;
}

ProcessSample SampleProcess(int pid) {
    ProcessSample sample;
    if (pid <= 0) {
        return sample;
    }
    std::ifstream stat(fmt::format("/proc/{}/stat", pid));
    std::string line;
    if (!std::getline(stat, line)) {
        return sample;
    }
    // Fields after the command name, which is in parentheses and may hold spaces.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::vector<std::string> fields;
    for (std::string field; rest >> field;) {
        fields.push_back(field);
    }
    if (fields.size() < 22) {
        return sample;
    }
    double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    sample.CpuSeconds = (std::stod(fields[11]) + std::stod(fields[12])) / ticks;
    sample.RssMb = std::stod(fields[21]) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
    sample.Ok = true;
    return sample;
}

// The first three fields of /proc/loadavg: other work on the machine skews
// every figure, so each run states it.
std::string LoadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return fmt::format("{} {} {}", one, five, fifteen);
}

// What the bot processes and the coordinator share: the run's flags and
// counts, and one tally per bot thread. It lives in memory mapped before the
// fork, so that it is the same memory in every process.
struct SharedRun {
    std::atomic<bool> Measuring{false};
    std::atomic<bool> Stop{false};
    std::atomic<int> Ready{0};
    std::atomic<int> Lost{0};
    std::atomic<int> LostFlooders{0};
    std::atomic<int> LostFlooded{0};
};

class SharedMemory {
public:
    SharedMemory(int tallies) : _count(static_cast<std::size_t>(tallies)) {
        _bytes = TALLIES_AT + sizeof(Tally) * _count;
        void* at = mmap(nullptr, _bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (at == MAP_FAILED) {
            std::perror("mmap");
            std::exit(1);
        }
        _base = static_cast<std::uint8_t*>(at);
        new (_base) SharedRun();
        for (std::size_t t = 0; t < _count; ++t) {
            new (Tallies() + t) Tally();
        }
    }
    ~SharedMemory() { munmap(_base, _bytes); }
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    SharedRun& Run() { return *reinterpret_cast<SharedRun*>(_base); }
    Tally* Tallies() { return reinterpret_cast<Tally*>(_base + TALLIES_AT); }

private:
    static constexpr std::size_t TALLIES_AT =
        (sizeof(SharedRun) + alignof(Tally) - 1) / alignof(Tally) * alignof(Tally);

    std::size_t _count;
    std::size_t _bytes = 0;
    std::uint8_t* _base = nullptr;
};

static_assert(std::is_trivially_copyable_v<Tally>, "tallies are read across processes");

// The bots of one process, on its threads, until the coordinator says stop. A
// room's bots all live in one process (voice latency is measured against the
// speaker's start time, which only that process knows).
template <class B>
void RunBots(const Options& o, int process, SharedRun& shared, Tally* tallies) {
    std::vector<int> mine;
    for (int i = 0; i < o.Clients; ++i) {
        if ((i % o.Rooms) % o.Processes == process) {
            mine.push_back(i);
        }
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < o.Threads; ++t) {
        Tally* slot = &tallies[static_cast<std::size_t>(process * o.Threads + t)];
        threads.emplace_back([&, t, slot] {
            Tally& tally = *slot;
            std::vector<std::unique_ptr<B>> bots;
            for (std::size_t k = static_cast<std::size_t>(t); k < mine.size();
                 k += static_cast<std::size_t>(o.Threads)) {
                bots.push_back(std::make_unique<B>(mine[k], o, tally, shared.Measuring));
            }
            std::vector<bool> counted(bots.size(), false);
            std::vector<bool> lostCounted(bots.size(), false);
            // One wait over all of this thread's sockets: a pass steps only
            // the bots that received something or have something due, so
            // the tool's cost follows the traffic instead of the bot count.
            int poller = epoll_create1(EPOLL_CLOEXEC);
            // A redirected bot's link changes: its new socket joins the wait
            // (the old one left it when it closed).
            std::vector<int> watched(bots.size(), -1);
            auto watch = [&](std::size_t i) {
                int fd = bots[i]->WaitHandle();
                if (fd == watched[i]) {
                    return;
                }
                watched[i] = fd;
                epoll_event event{};
                event.events = EPOLLIN;
                event.data.u64 = i;
                if (fd >= 0) {
                    epoll_ctl(poller, EPOLL_CTL_ADD, fd, &event);
                }
            };
            for (std::size_t i = 0; i < bots.size(); ++i) {
                watch(i);
            }
            std::vector<std::int64_t> due(bots.size(), 0);
            std::vector<char> readable(bots.size(), 0);
            std::vector<epoll_event> events(1024);
            while (!shared.Stop) {
                std::int64_t earliest =
                    due.empty() ? NowMs() + 20 : *std::min_element(due.begin(), due.end());
                int timeout = static_cast<int>(std::clamp<std::int64_t>(earliest - NowMs(), 0, 20));
                int count =
                    epoll_wait(poller, events.data(), static_cast<int>(events.size()), timeout);
                std::int64_t passStart = NowUs();
                for (int k = 0; k < count; ++k) {
                    readable[events[static_cast<std::size_t>(k)].data.u64] = 1;
                }
                std::int64_t now = NowMs();
                for (std::size_t i = 0; i < bots.size(); ++i) {
                    if (!readable[i] && due[i] > now) {
                        continue;
                    }
                    readable[i] = 0;
                    bots[i]->Step();
                    watch(i);
                    due[i] = bots[i]->NextDueMs();
                    if (!counted[i] && bots[i]->Ready()) {
                        counted[i] = true;
                        ++shared.Ready;
                    }
                    if (!lostCounted[i] && bots[i]->Lost()) {
                        lostCounted[i] = true;
                        ++shared.Lost;
                        if (bots[i]->Floods()) {
                            ++shared.LostFlooders;
                        } else if (bots[i]->IsFlooded()) {
                            ++shared.LostFlooded;
                        }
                    }
                }
                if (shared.Measuring) {
                    std::int64_t took = NowUs() - passStart;
                    ++tally.Passes;
                    tally.PassUs += took;
                    tally.LongestPassUs = std::max(tally.LongestPassUs, took);
                }
            }
            close(poller);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

// Poses carry their send time in microseconds as the last value; every
// process measures against the same steady clock, started before the fork.
template <class B>
int Run(const Options& o) {
    SharedMemory memory(o.Processes * o.Threads);
    SharedRun& shared = memory.Run();
    Tally* tallies = memory.Tallies();
    // The bot processes fork before any thread exists; with one process the
    // bots run on this one.
    std::vector<int> toolPids;
    std::thread inProcess;
    std::fflush(stdout);
    if (o.Processes == 1) {
        toolPids.push_back(getpid());
        inProcess = std::thread([&] { RunBots<B>(o, 0, shared, tallies); });
    } else {
        for (int p = 0; p < o.Processes; ++p) {
            pid_t pid = fork();
            if (pid < 0) {
                std::perror("fork");
                shared.Stop = true;
                break;
            }
            if (pid == 0) {
                // A bot process never outlives the coordinator.
                prctl(PR_SET_PDEATHSIG, SIGTERM);
                RunBots<B>(o, p, shared, tallies);
                std::fflush(stdout);
                _exit(0);
            }
            toolPids.push_back(pid);
        }
    }
    auto sampleTool = [&] {
        double cpu = 0.0;
        for (int pid : toolPids) {
            cpu += SampleProcess(pid).CpuSeconds;
        }
        return cpu;
    };
    std::int64_t deadline = NowMs() + 30000;
    while (shared.Ready + shared.Lost < o.Clients && NowMs() < deadline && !shared.Stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::printf("%d of %d bots ready after %.1f s\n", shared.Ready.load(), o.Clients,
                static_cast<double>(NowMs()) / 1000.0);
    // Let the first stream writes and joins settle before measuring.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ProcessSample before = SampleProcesses(o.ServerPids);
    double toolBefore = sampleTool();
    std::string loadBefore = LoadAverage();
    std::int64_t begin = NowUs();
    shared.Measuring = true;
    std::this_thread::sleep_for(std::chrono::seconds(o.Seconds));
    shared.Measuring = false;
    double elapsed = static_cast<double>(NowUs() - begin) / 1e6;
    ProcessSample after = SampleProcesses(o.ServerPids);
    double toolAfter = sampleTool();
    std::string loadAfter = LoadAverage();
    shared.Stop = true;
    if (inProcess.joinable()) {
        inProcess.join();
    }
    for (int pid : toolPids) {
        if (pid != getpid()) {
            waitpid(pid, nullptr, 0);
        }
    }

    auto total = std::make_unique<Tally>();
    for (int t = 0; t < o.Processes * o.Threads; ++t) {
        const Tally& one = tallies[t];
        total->Offered += one.Offered;
        total->Delivered += one.Delivered;
        total->Latency.Merge(one.Latency);
        total->FloodedDelivered += one.FloodedDelivered;
        total->FloodedLatency.Merge(one.FloodedLatency);
        total->VoiceOffered += one.VoiceOffered;
        total->VoiceDelivered += one.VoiceDelivered;
        total->VoiceLatency.Merge(one.VoiceLatency);
        total->Passes += one.Passes;
        total->PassUs += one.PassUs;
        total->LongestPassUs = std::max(total->LongestPassUs, one.LongestPassUs);
        total->JoinDirect.Merge(one.JoinDirect);
        total->JoinRedirected.Merge(one.JoinRedirected);
        total->JoinsDirect += one.JoinsDirect;
        total->JoinsRedirected += one.JoinsRedirected;
    }
    double offered = static_cast<double>(total->Offered) / elapsed;
    double delivered = static_cast<double>(total->Delivered) / elapsed;
    double p50 = total->Latency.PercentileMs(0.50);
    double p99 = total->Latency.PercentileMs(0.99);
    std::printf("offered %.0f messages/s, delivered %.0f messages/s\n", offered, delivered);
    std::printf("latency p50 %.2f ms, p99 %.2f ms\n", p50, p99);
    if (o.Flooders > 0) {
        std::printf(
            "flooded rooms: %d of %d flooders cut, %d of their room-mates lost; the room-mates "
            "received %.0f messages/s, latency p50 %.2f ms, p99 %.2f ms\n",
            shared.LostFlooders.load(), o.Flooders, shared.LostFlooded.load(),
            static_cast<double>(total->FloodedDelivered) / elapsed,
            total->FloodedLatency.PercentileMs(0.50), total->FloodedLatency.PercentileMs(0.99));
    }
    if (!o.Bare) {
        std::printf(
            "join: %llu served where asked, p50 %.2f ms, p99 %.2f ms; %llu redirected, p50 %.2f "
            "ms, p99 %.2f ms\n",
            static_cast<unsigned long long>(total->JoinsDirect),
            total->JoinDirect.PercentileMs(0.50), total->JoinDirect.PercentileMs(0.99),
            static_cast<unsigned long long>(total->JoinsRedirected),
            total->JoinRedirected.PercentileMs(0.50), total->JoinRedirected.PercentileMs(0.99));
    }
    if (o.VoiceSpeakers > 0) {
        std::printf(
            "voice: offered %.0f frames/s, delivered %.0f frames/s, latency p50 %.2f ms, p99 %.2f "
            "ms\n",
            static_cast<double>(total->VoiceOffered) / elapsed,
            static_cast<double>(total->VoiceDelivered) / elapsed,
            total->VoiceLatency.PercentileMs(0.50), total->VoiceLatency.PercentileMs(0.99));
    }
    double toolCpu = toolAfter - toolBefore;
    int toolThreads = o.Processes * o.Threads;
    double passMs = total->Passes > 0 ? static_cast<double>(total->PassUs) /
                                            static_cast<double>(total->Passes) / 1000.0
                                      : 0.0;
    double longestPassMs = static_cast<double>(total->LongestPassUs) / 1000.0;
    std::printf(
        "load tool: %d process(es) of %d threads at %.0f%% of a core each; a pass over a "
        "thread's bots took %.2f ms on average, %.2f ms at most\n",
        o.Processes, o.Threads, 100.0 * toolCpu / elapsed / toolThreads, passMs, longestPassMs);
    std::printf("load average: %s before, %s after\n", loadBefore.c_str(), loadAfter.c_str());
    std::string server = "server n/a";
    if (before.Ok && after.Ok) {
        double cpu = after.CpuSeconds - before.CpuSeconds;
        double perMillion =
            total->Delivered > 0 ? cpu / (static_cast<double>(total->Delivered) / 1e6) : 0.0;
        if (o.VoiceSpeakers > 0 && total->VoiceDelivered + total->Delivered > 0) {
            // Both kinds share the server's CPU; per delivered message of either.
            std::printf(
                "server CPU %.3f CPU-s per million delivered messages, poses and voice frames "
                "together\n",
                cpu / (static_cast<double>(total->VoiceDelivered + total->Delivered) / 1e6));
        }
        std::printf(
            "server CPU %.2f s over %.1f s (%.0f%% of a core), %.3f CPU-s per million "
            "delivered, RSS %.1f MB (%.1f KB per bot)\n",
            cpu, elapsed, 100.0 * cpu / elapsed, perMillion, after.RssMb,
            after.RssMb * 1024.0 / o.Clients);
        server = fmt::format("server_cpu_s_per_million={:.3f} server_rss_mb={:.1f}", perMillion,
                             after.RssMb);
    }
    std::printf(
        "summary: mode=%s servers=%zu bots=%d rooms=%d ready=%d lost=%d offered/s=%.0f "
        "delivered/s=%.0f p50=%.2fms p99=%.2fms %s tool_pass_ms=%.2f tool_longest_pass_ms=%.2f "
        "loadavg=%s\n",
        o.Bare ? "bare" : "room", o.Servers.size(), o.Clients, o.Rooms, shared.Ready.load(),
        shared.Lost.load(), offered, delivered, p50, p99, server.c_str(), passMs, longestPassMs,
        loadBefore.c_str());
    return shared.Ready == o.Clients ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!Parse(argc, argv, options)) {
        Usage();
        return 2;
    }
    return options.Bare ? Run<BareBot>(options) : Run<Bot>(options);
}
