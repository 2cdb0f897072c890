// vellumbra-load: headless bots that join rooms of a room server over UDP and
// stream a pose at 10 Hz, to measure what the server delivers and how fast.
//
// With --bare the bots skip the room service and only send their pose to a
// bare relay (bench/enet_bare_relay.cpp), the yardstick for our own overhead.

#include <fmt/format.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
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

struct Options {
    std::string Host = "127.0.0.1";
    std::uint16_t Port = 7350;
    int Clients = 16;
    int Rooms = 2;
    int Seconds = 10;
    int Threads = 8;
    int ServerPid = 0;
    int BufferedEveryMs = 3000;
    bool Bare = false;
    int VoiceSpeakers = 0;
    int Flooders = 0;
};

void Usage() {
    std::puts(
        "Usage: vellumbra-load --server HOST:PORT --clients N --rooms R --seconds S\n"
        "                      [--threads T] [--server-pid PID] [--buffered-every-ms MS] [--bare]\n"
        "                      [--voice-speakers K] [--flooders F]\n"
        "N bots over R rooms stream a pose (7 floats) at 10 Hz and send a buffered call every\n"
        "MS milliseconds, for S seconds once all are in their rooms. Reports offered and\n"
        "delivered messages a second, latency p50/p99, and (with --server-pid) the server's CPU\n"
        "and memory. --bare talks to the bare relay instead: poses only, the same rooms.\n"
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
                o.Host = value.substr(0, colon);
                o.Port = static_cast<std::uint16_t>(std::stoi(value.substr(colon + 1)));
            } else if (arg == "--clients") {
                o.Clients = std::stoi(next());
            } else if (arg == "--rooms") {
                o.Rooms = std::stoi(next());
            } else if (arg == "--seconds") {
                o.Seconds = std::stoi(next());
            } else if (arg == "--threads") {
                o.Threads = std::stoi(next());
            } else if (arg == "--server-pid") {
                o.ServerPid = std::stoi(next());
            } else if (arg == "--buffered-every-ms") {
                o.BufferedEveryMs = std::stoi(next());
            } else if (arg == "--voice-speakers") {
                o.VoiceSpeakers = std::stoi(next());
            } else if (arg == "--flooders") {
                o.Flooders = std::stoi(next());
            } else if (arg == "--bare") {
                o.Bare = true;
            } else {
                return false;
            }
        } catch (...) {
            return false;
        }
    }
    // Bounded on purpose: a load run never outgrows one machine's loopback (each
    // bot holds a socket).
    return o.Clients > 0 && o.Clients <= 16384 && o.Rooms > 0 && o.Seconds > 0 &&
           o.Seconds <= 600 && o.Threads > 0 && o.Threads <= 64 && o.VoiceSpeakers >= 0 &&
           o.VoiceSpeakers <= 64 && o.Flooders >= 0 && o.Flooders <= o.Rooms;
}

// Latency histogram in 10 µs steps up to 1 s, one per thread.
struct Histogram {
    static constexpr std::size_t BINS = 100000;
    std::vector<std::uint64_t> Counts = std::vector<std::uint64_t>(BINS + 1, 0);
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
          _client(ClientSettings{}, CreateEnetClientLink(o.Host, o.Port, Transport())) {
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
        if (_avatar != 0) {
            due = std::min(due, _lastWriteMs + 1000 / ClientSettings{}.SendRateHz);
            if (_bufferedEveryMs > 0) {
                due = std::min(due, _lastBufferedMs + _bufferedEveryMs);
            }
        }
        return due;
    }

    void OnConnected() override { (void)_client.JoinRoom(_room); }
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
};

// The bare relay is plain ENet, without the connect cookie.
EnetSettings BareTransport() {
    EnetSettings settings = Bot::Transport();
    settings.ConnectCookie = false;
    return settings;
}

// A bot for the bare relay: no room service, just its pose every 100 ms.
class BareBot {
public:
    BareBot(int index, const Options& o, Tally& tally, const std::atomic<bool>& measuring)
        : _index(index),
          _room(index % o.Rooms),
          _tally(tally),
          _measuring(measuring),
          _link(CreateEnetClientLink(o.Host, o.Port, BareTransport())) {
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
    std::int64_t NextDueMs() const {
        std::int64_t due = _stepMs + HOUSEKEEPING_MS;
        return _connected ? std::min(due, _lastSendMs + 100) : due;
    }

private:
    int _index;
    int _room;
    Tally& _tally;
    const std::atomic<bool>& _measuring;
    std::unique_ptr<ClientLink> _link;
    bool _connected = false;
    bool _lost = false;
    std::int64_t _lastSendMs = 0;
    std::int64_t _stepMs = 0;
};

struct ProcessSample {
    double CpuSeconds = 0.0;
    double RssMb = 0.0;
    bool Ok = false;
};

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

template <class B>
int Run(const Options& o) {
    std::atomic<bool> measuring{false};
    std::atomic<bool> stop{false};
    std::atomic<int> ready{0};
    std::atomic<int> lost{0};
    std::atomic<int> lostFlooders{0};
    std::atomic<int> lostFlooded{0};
    std::vector<Tally> tallies(static_cast<std::size_t>(o.Threads));
    std::vector<std::thread> threads;
    for (int t = 0; t < o.Threads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<std::unique_ptr<B>> bots;
            for (int i = t; i < o.Clients; i += o.Threads) {
                bots.push_back(
                    std::make_unique<B>(i, o, tallies[static_cast<std::size_t>(t)], measuring));
            }
            std::vector<bool> counted(bots.size(), false);
            std::vector<bool> lostCounted(bots.size(), false);
            Tally& tally = tallies[static_cast<std::size_t>(t)];
            // One wait over all of this thread's sockets: a pass steps only
            // the bots that received something or have something due, so
            // the tool's cost follows the traffic instead of the bot count.
            int poller = epoll_create1(EPOLL_CLOEXEC);
            for (std::size_t i = 0; i < bots.size(); ++i) {
                epoll_event watch{};
                watch.events = EPOLLIN;
                watch.data.u64 = i;
                if (int fd = bots[i]->WaitHandle(); fd >= 0) {
                    epoll_ctl(poller, EPOLL_CTL_ADD, fd, &watch);
                }
            }
            std::vector<std::int64_t> due(bots.size(), 0);
            std::vector<char> readable(bots.size(), 0);
            std::vector<epoll_event> events(1024);
            while (!stop) {
                std::int64_t earliest = *std::min_element(due.begin(), due.end());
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
                    due[i] = bots[i]->NextDueMs();
                    if (!counted[i] && bots[i]->Ready()) {
                        counted[i] = true;
                        ++ready;
                    }
                    if (!lostCounted[i] && bots[i]->Lost()) {
                        lostCounted[i] = true;
                        ++lost;
                        if (bots[i]->Floods()) {
                            ++lostFlooders;
                        } else if (bots[i]->IsFlooded()) {
                            ++lostFlooded;
                        }
                    }
                }
                if (measuring) {
                    std::int64_t took = NowUs() - passStart;
                    ++tally.Passes;
                    tally.PassUs += took;
                    tally.LongestPassUs = std::max(tally.LongestPassUs, took);
                }
            }
            close(poller);
        });
    }
    std::int64_t deadline = NowMs() + 30000;
    while (ready + lost < o.Clients && NowMs() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::printf("%d of %d bots ready after %.1f s\n", ready.load(), o.Clients,
                static_cast<double>(NowMs()) / 1000.0);
    // Let the first stream writes and joins settle before measuring.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ProcessSample before = SampleProcess(o.ServerPid);
    ProcessSample selfBefore = SampleProcess(getpid());
    std::string loadBefore = LoadAverage();
    std::int64_t begin = NowUs();
    measuring = true;
    std::this_thread::sleep_for(std::chrono::seconds(o.Seconds));
    measuring = false;
    double elapsed = static_cast<double>(NowUs() - begin) / 1e6;
    ProcessSample after = SampleProcess(o.ServerPid);
    ProcessSample selfAfter = SampleProcess(getpid());
    std::string loadAfter = LoadAverage();
    stop = true;
    for (std::thread& thread : threads) {
        thread.join();
    }

    Tally total;
    for (const Tally& t : tallies) {
        total.Offered += t.Offered;
        total.Delivered += t.Delivered;
        total.Latency.Merge(t.Latency);
        total.FloodedDelivered += t.FloodedDelivered;
        total.FloodedLatency.Merge(t.FloodedLatency);
        total.VoiceOffered += t.VoiceOffered;
        total.VoiceDelivered += t.VoiceDelivered;
        total.VoiceLatency.Merge(t.VoiceLatency);
        total.Passes += t.Passes;
        total.PassUs += t.PassUs;
        total.LongestPassUs = std::max(total.LongestPassUs, t.LongestPassUs);
    }
    double offered = static_cast<double>(total.Offered) / elapsed;
    double delivered = static_cast<double>(total.Delivered) / elapsed;
    double p50 = total.Latency.PercentileMs(0.50);
    double p99 = total.Latency.PercentileMs(0.99);
    std::printf("offered %.0f messages/s, delivered %.0f messages/s\n", offered, delivered);
    std::printf("latency p50 %.2f ms, p99 %.2f ms\n", p50, p99);
    if (o.Flooders > 0) {
        std::printf(
            "flooded rooms: %d of %d flooders cut, %d of their room-mates lost; the room-mates "
            "received %.0f messages/s, latency p50 %.2f ms, p99 %.2f ms\n",
            lostFlooders.load(), o.Flooders, lostFlooded.load(),
            static_cast<double>(total.FloodedDelivered) / elapsed,
            total.FloodedLatency.PercentileMs(0.50), total.FloodedLatency.PercentileMs(0.99));
    }
    if (o.VoiceSpeakers > 0) {
        std::printf(
            "voice: offered %.0f frames/s, delivered %.0f frames/s, latency p50 %.2f ms, p99 %.2f "
            "ms\n",
            static_cast<double>(total.VoiceOffered) / elapsed,
            static_cast<double>(total.VoiceDelivered) / elapsed,
            total.VoiceLatency.PercentileMs(0.50), total.VoiceLatency.PercentileMs(0.99));
    }
    double selfCpu = selfAfter.CpuSeconds - selfBefore.CpuSeconds;
    std::printf(
        "load tool: %d threads at %.0f%% of a core each; a pass over a thread's bots took "
        "%.2f ms on average, %.2f ms at most\n",
        o.Threads, 100.0 * selfCpu / elapsed / o.Threads,
        total.Passes > 0
            ? static_cast<double>(total.PassUs) / static_cast<double>(total.Passes) / 1000.0
            : 0.0,
        static_cast<double>(total.LongestPassUs) / 1000.0);
    std::printf("load average: %s before, %s after\n", loadBefore.c_str(), loadAfter.c_str());
    std::string server = "server n/a";
    if (before.Ok && after.Ok) {
        double cpu = after.CpuSeconds - before.CpuSeconds;
        double perMillion =
            total.Delivered > 0 ? cpu / (static_cast<double>(total.Delivered) / 1e6) : 0.0;
        if (o.VoiceSpeakers > 0 && total.VoiceDelivered + total.Delivered > 0) {
            // Both kinds share the server's CPU; per delivered message of either.
            std::printf(
                "server CPU %.3f CPU-s per million delivered messages, poses and voice frames "
                "together\n",
                cpu / (static_cast<double>(total.VoiceDelivered + total.Delivered) / 1e6));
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
        "summary: mode=%s bots=%d rooms=%d ready=%d lost=%d offered/s=%.0f "
        "delivered/s=%.0f p50=%.2fms p99=%.2fms %s loadavg=%s\n",
        o.Bare ? "bare" : "room", o.Clients, o.Rooms, ready.load(), lost.load(), offered, delivered,
        p50, p99, server.c_str(), loadBefore.c_str());
    return ready == o.Clients ? 0 : 1;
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
