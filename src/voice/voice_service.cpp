/*
 * Runs a device's voice traffic in both directions. Receive checks incoming frames and pushes them
 * into a jitter buffer per peer. Once a frame, after update, Step sets the shared time and runs
 * Capture, which encodes and sends microphone audio, then Play, which pulls the buffers, mixes
 * them and writes to the output. Capture must come first, since Play reads the _transmitting flag
 * it sets. Both keep recent decoded audio in History rings, from which GetPeerOutput and
 * GetLocalOutput serve audio sources.
 */
#include "vellumbra/voice/voice_service.hpp"

#include <algorithm>
#include <array>
#include <vellumbra/engine/device.hpp>
#include <vellumbra/room/room_service.hpp>

#include "vellumbra/voice/tone_generator.hpp"
#include "vellumbra/voice/voice_connection.hpp"
#include "vellumbra/voice/voice_frame.hpp"

namespace vellumbra::voice {

namespace {

using Frame = std::array<float, VOICE_FRAME_SAMPLES>;

// A room holds at most this many other peers' streams, whatever arrives.
constexpr std::size_t MAX_STREAMS = 256;

}  // namespace

// Next is the slot to write next, which in a full ring holds the oldest sample, so new audio
// overwrites the oldest.
void VoiceService::History::Append(std::span<const float> frame) {
    for (float sample : frame) {
        Samples[Next] = sample;
        Next = (Next + 1) % Samples.size();
    }
}

// Fills window with the most recent samples, oldest first, and does not consume them; repeated
// calls without an Append return the same audio.
void VoiceService::History::Copy(std::span<float> window) const {
    const std::size_t count = std::min(window.size(), Samples.size());
    // Older than the history holds: silence.
    std::fill(window.begin(), window.end() - static_cast<std::ptrdiff_t>(count), 0.0f);
    // The size is added before subtracting because the indices are unsigned. With 10 slots, Next
    // at 3 and 4 samples wanted, reading starts at (3 + 10 - 4) % 10 = 9 and takes slots 9, 0, 1,
    // 2.
    std::size_t at = (Next + Samples.size() - count) % Samples.size();
    for (std::size_t i = window.size() - count; i < window.size(); ++i) {
        window[i] = Samples[at];
        at = (at + 1) % Samples.size();
    }
}

VoiceService::VoiceService(engine::Device& device)
    : _device(device),
      _thresholdDb(
          device.GetSettings().GetFloat(SPEAKING_THRESHOLD_KEY, DEFAULT_SPEAKING_THRESHOLD_DB)) {
    const int bitrate = device.GetSettings().GetInt(VOICE_BITRATE_KEY, DEFAULT_VOICE_BITRATE);
    auto encoder = VoiceEncoder::Create(bitrate);
    if (!encoder) {
        device.GetLog().Warning("Voice: " + encoder.ErrorMessage() + "; using " +
                                std::to_string(DEFAULT_VOICE_BITRATE) + " bit/s");
        encoder = VoiceEncoder::Create(DEFAULT_VOICE_BITRATE);
    }
    // If the default bitrate fails as well, _encoder stays null and Capture never transmits;
    // receiving still works.
    if (encoder) {
        _encoder = std::move(encoder).Value();
    }
    if (auto decoder = VoiceDecoder::Create()) {
        _localDecoder = std::move(decoder).Value();
    }
    _stepHook = device.AddPhaseHook(engine::FramePhase::AfterUpdate, [this] { Step(); });
}

VoiceService::~VoiceService() {
    // The hook captures this, so it must go before the service does.
    _device.RemovePhaseHook(engine::FramePhase::AfterUpdate, _stepHook);
}

void VoiceService::SetMicrophone(std::unique_ptr<Microphone> microphone) {
    _microphone = std::move(microphone);
    // Records that a choice was made, even a null one: null then means no capture, while an
    // untouched service gets a silent microphone in Capture.
    _microphoneSet = true;
}

void VoiceService::SetOutput(std::unique_ptr<AudioOutput> output) {
    _output = std::move(output);
}

void VoiceService::Attach(VoiceConnection& connection) {
    _connection = engine::Handle<VoiceConnection>(&connection);
}

void VoiceService::Detach(const VoiceConnection& connection) {
    // If another connection has attached since, the late Detach of the old one must not cut it off
    // or drop its streams.
    if (_connection.Get() == &connection) {
        _connection.Reset();
        ForgetAll();
    }
}

VoiceConnection* VoiceService::Connection() const {
    return _connection.Get();
}

// Counts players per peer, because several may exist for one peer at once. With two added, the
// first RemovePlayer leaves the count at 1 and the stream alive; the second erases both.
void VoiceService::AddPlayer(std::int32_t peer) {
    ++_players[peer];
}

void VoiceService::RemovePlayer(std::int32_t peer) {
    auto it = _players.find(peer);
    if (it != _players.end() && --it->second <= 0) {
        _players.erase(it);
        _streams.erase(peer);
    }
}

// Counts a refused frame and logs it, at most once per WARNING_INTERVAL for each sender. Drops in
// between are tallied and reported with the next warning.
void VoiceService::Drop(std::int32_t sender, const std::string& reason) {
    ++_counters.FramesDropped;
    // Bounded like the streams: a flood of made-up senders reuses one entry.
    if (_warnings.size() >= MAX_STREAMS && !_warnings.contains(sender)) {
        sender = -1;
    }
    Warnings& warnings = _warnings[sender];
    if (_now - warnings.Last < WARNING_INTERVAL) {
        ++warnings.Suppressed;
        return;
    }
    std::string line = "Voice: dropped a frame from peer " + std::to_string(sender) + ": " + reason;
    if (warnings.Suppressed > 0) {
        line +=
            " (" + std::to_string(warnings.Suppressed) + " more dropped since the last warning)";
    }
    _device.GetLog().Warning(line);
    warnings.Last = _now;
    warnings.Suppressed = 0;
}

// Entry point for frames from the network. The checks run from cheap to costly, so a decoder is
// made only for a well-formed frame from a present peer that has a player. Frames arriving while
// no room is joined are ignored without being counted.
void VoiceService::Receive(std::span<const std::uint8_t> bytes, std::int32_t sender) {
    VoiceConnection* connection = Connection();
    if (connection == nullptr || !connection->IsJoined()) {
        return;
    }
    const net::RoomClient& client = _device.Service<net::RoomService>().Client();
    if (sender == client.LocalPeer() || !client.Peers().contains(sender)) {
        Drop(sender, "not an active peer of the room");
        return;
    }
    auto frame = ReadVoiceFrame(bytes);
    if (!frame) {
        Drop(sender, frame.ErrorMessage());
        return;
    }
    if (!_players.contains(sender)) {
        // Its player object comes with the room's replay; its voice before
        // that has no avatar to play from.
        ++_counters.FramesWithoutPlayer;
        ++_counters.FramesDropped;
        return;
    }
    auto it = _streams.find(sender);
    if (it == _streams.end()) {
        if (_streams.size() >= MAX_STREAMS) {
            Drop(sender, "too many voice streams");
            return;
        }
        // The decoder is made before the map entry, so a failure leaves no stream without a
        // Buffer, which Play uses unchecked.
        auto decoder = VoiceDecoder::Create();
        if (!decoder) {
            Drop(sender, decoder.ErrorMessage());
            return;
        }
        it = _streams.emplace(sender, PeerStream{}).first;
        it->second.Buffer = std::make_unique<JitterBuffer>(std::move(decoder).Value());
    }
    // _now was set by the last Step, so frames that arrive between two steps share one arrival
    // time.
    const Arrival arrival = it->second.Buffer->Push(frame->Header.Sequence, frame->Header.Timestamp,
                                                    frame->Payload, _now);
    switch (arrival) {
        case Arrival::Accepted:
            ++_counters.FramesReceived;
            break;
        case Arrival::Duplicate:
            Drop(sender, "repeated sequence " + std::to_string(frame->Header.Sequence));
            break;
        case Arrival::Late:
            ++_counters.FramesLate;
            break;
        case Arrival::Jump:
            ++_counters.FramesReceived;
            Drop(sender, "sequence jumped to " + std::to_string(frame->Header.Sequence));
            // Drop counted the frame as dropped, but the stream restarted with it.
            --_counters.FramesDropped;
            break;
    }
}

// Leaves _players alone: those counts belong to the player objects, which remove themselves.
void VoiceService::ForgetPeer(std::int32_t peer) {
    _streams.erase(peer);
    _warnings.erase(peer);
}

void VoiceService::ForgetAll() {
    _streams.clear();
    _warnings.clear();
}

void VoiceService::Step() {
    _now = _device.GetClock().RealTimeSinceStartup();
    Capture(_now);
    Play(_now);
}

bool VoiceService::IsTransmitting() const {
    VoiceConnection* connection = Connection();
    if (connection == nullptr || !connection->IsJoined()) {
        return false;
    }
    engine::Handle<Recorder> recorder = connection->PrimaryRecorder();
    return recorder && recorder->IsTransmitting();
}

void VoiceService::Capture(double now) {
    if (!_microphoneSet) {
        _microphone = SyntheticMicrophone::Silence();
        _microphoneSet = true;
    }
    // Stored for the whole step: Play and IsLocalSpeaking rely on the same answer.
    _transmitting = IsTransmitting() && _encoder != nullptr;
    // Permission is asked only when a frame would be sent, and a refusal is logged once rather
    // than each step.
    if (_transmitting && _captureAllowed && !_captureAllowed()) {
        if (!_saidNotAllowed) {
            _saidNotAllowed = true;
            _device.GetLog().Warning(
                "Voice: the microphone permission is not granted; nothing is captured");
        }
        _transmitting = false;
    }
    if (_microphone == nullptr) {
        return;
    }
    Frame frame{};
    while (_microphone->ReadFrame(now, frame)) {
        // Frames are read also while muted, so unmuting sends the present,
        // not a backlog.
        if (!_transmitting) {
            continue;
        }
        auto packet = _encoder->Encode(frame);
        if (!packet) {
            _device.GetLog().Warning("Voice: " + packet.ErrorMessage());
            continue;
        }
        const VoiceFrameHeader header{VOICE_FRAME_VERSION, _sequence, _timestamp};
        // Advanced only after a successful encode, so a failed frame or a muted stretch leaves no
        // gap that receivers would take for loss. The timestamp counts samples, not milliseconds.
        ++_sequence;
        _timestamp += VOICE_FRAME_SAMPLES;
        _device.Service<net::RoomService>().Client().SendVoice(
            WriteVoiceFrame(header, packet.Value()));
        ++_counters.FramesSent;
        if (LevelDbfs(frame) > _thresholdDb) {
            _localLastLoud = now;
        }
        // The sent packet is decoded again so that GetLocalOutput yields what peers hear, codec
        // losses included.
        Frame sent{};
        if (_localDecoder && _localDecoder->Decode(packet.Value(), sent)) {
            _localOutput.Append(sent);
        }
    }
}

void VoiceService::Play(double now) {
    if (_output == nullptr) {
        _output = std::make_unique<NullAudioOutput>();
    }
    Frame mixed{}, speaker{};
    // The output sets the pace: each wanted frame pulls one frame from every stream, so the
    // streams advance together.
    for (int n = _output->FramesWanted(now); n > 0; --n) {
        if (!_transmitting) {
            // The local source's output is silence while nothing is sent.
            _localOutput.Append(speaker = Frame{});
        }
        _mixer.Begin(mixed);
        for (auto& [peer, stream] : _streams) {
            stream.Buffer->Pull(now, speaker);
            stream.Output.Append(speaker);
            // Measured on the decoded frame before mixing, so the other speakers and the limiter
            // do not affect it.
            if (LevelDbfs(speaker) > _thresholdDb) {
                stream.LastLoud = now;
            }
            _mixer.Add(speaker, mixed);
        }
        _mixer.End(mixed);
        _output->Write(mixed);
    }
    for (auto& [peer, stream] : _streams) {
        const JitterCounters& counts = stream.Buffer->Counters();
        // The buffers count from their start, so only the growth since the last Play is added:
        // totals of 5 concealed and 2 recovered against 4 and 1 seen add 2.
        _counters.FramesConcealed +=
            (counts.Concealed + counts.Recovered) - (stream.Seen.Concealed + stream.Seen.Recovered);
        for (auto n = counts.Undecodable - stream.Seen.Undecodable; n > 0; --n) {
            // Drop changes _warnings and not _streams, so the loop's iterators stay valid.
            Drop(peer, "not decodable by Opus");
        }
        stream.Seen = counts;
    }
}

void VoiceService::GetPeerOutput(std::int32_t peer, std::span<float> window) const {
    auto it = _streams.find(peer);
    if (it == _streams.end()) {
        std::fill(window.begin(), window.end(), 0.0f);
        return;
    }
    it->second.Output.Copy(window);
}

void VoiceService::GetLocalOutput(std::span<float> window) const {
    _localOutput.Copy(window);
}

bool VoiceService::IsSpeaking(std::int32_t peer) const {
    auto it = _streams.find(peer);
    // The hold bridges short pauses between words, so the indicator does not flicker.
    return it != _streams.end() && _now - it->second.LastLoud <= SPEAKING_HOLD;
}

bool VoiceService::IsLocalSpeaking() const {
    // Muting ends it at once, without waiting for the hold to run out.
    return _transmitting && _now - _localLastLoud <= SPEAKING_HOLD;
}

// Null when the peer has no stream. The pointer is good only until the stream is erased by
// ForgetPeer, ForgetAll or the last RemovePlayer.
const JitterBuffer* VoiceService::Stream(std::int32_t peer) const {
    auto it = _streams.find(peer);
    return it == _streams.end() ? nullptr : it->second.Buffer.get();
}

}  // namespace vellumbra::voice
