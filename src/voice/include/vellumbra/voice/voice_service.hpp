#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>
#include <vellumbra/engine/event.hpp>
#include <vellumbra/engine/handle.hpp>

#include "vellumbra/voice/audio_output.hpp"
#include "vellumbra/voice/jitter_buffer.hpp"
#include "vellumbra/voice/microphone.hpp"
#include "vellumbra/voice/voice_codec.hpp"
#include "vellumbra/voice/voice_mixer.hpp"

namespace vellumbra::engine {
class Device;
}

namespace vellumbra::voice {

class VoiceConnection;

// Counts since the service was made, for tests and the driver.
struct VoiceCounters {
    std::uint64_t FramesSent = 0;
    std::uint64_t FramesReceived = 0;
    std::uint64_t FramesConcealed = 0;
    std::uint64_t FramesLate = 0;
    // Refused frames: bad header, undecodable, not from an active peer,
    // repeated or jumping, or from a peer whose player object is not here.
    std::uint64_t FramesDropped = 0;
    // Of the dropped, those that came before the sender's player existed.
    std::uint64_t FramesWithoutPlayer = 0;
};

// The device's voice (`device.Service<VoiceService>()`): captures the primary
// recorder's microphone, encodes and sends it while the room's voice
// connection is joined and the recorder transmits; receives every other
// peer's frames into a jitter buffer and decoder of its own, plays them out
// through the mixer into the output, and keeps each speaker's latest output
// for its player's audio source and speaking flag. Main thread only; it runs
// at the AfterUpdate step of each frame, on the device's real time.
class VoiceService {
public:
    // The level a frame must pass to count as speech, in dBFS.
    static constexpr float DEFAULT_SPEAKING_THRESHOLD_DB = -45.0f;
    static constexpr const char* SPEAKING_THRESHOLD_KEY = "voice.speakingThreshold";
    // Speaking stays set this long after the last frame above the threshold.
    static constexpr double SPEAKING_HOLD = 0.2;
    // Each speaker's latest output kept for measuring, in samples.
    static constexpr std::size_t HISTORY_SAMPLES = 4096;
    // One warning per sender per this many seconds of bad frames.
    static constexpr double WARNING_INTERVAL = 10.0;

    explicit VoiceService(engine::Device& device);
    ~VoiceService();
    VoiceService(const VoiceService&) = delete;
    VoiceService& operator=(const VoiceService&) = delete;

    // The capture source; nullptr captures nothing (said once in the log).
    // Without a call, a headless device records silence.
    void SetMicrophone(std::unique_ptr<Microphone> microphone);
    // The speakers; nullptr (or no call) plays into a null output at the pace
    // of real time.
    void SetOutput(std::unique_ptr<AudioOutput> output);
    Microphone* GetMicrophone() { return _microphone.get(); }
    // Whether the user lets the microphone be used (a phone's runtime
    // permission); while it answers false nothing is sent, and the first
    // time that stops a transmission it is said once in the log. Unset: yes.
    void SetCaptureAllowed(std::function<bool()> allowed) { _captureAllowed = std::move(allowed); }

    // Called by the room's voice connection: the one whose primary recorder
    // is sent, and its room's incoming frames and departures.
    void Attach(VoiceConnection& connection);
    void Detach(const VoiceConnection& connection);
    // The attached connection; nullptr when none.
    const VoiceConnection* ConnectionFor() const { return Connection(); }
    void Receive(std::span<const std::uint8_t> frame, std::int32_t sender);
    void ForgetPeer(std::int32_t peer);
    void ForgetAll();

    // A voice view says that the peer's player object exists here (or no
    // longer); frames of peers without one are dropped.
    void AddPlayer(std::int32_t peer);
    void RemovePlayer(std::int32_t peer);

    // The latest window.size() samples played for the peer, newest last;
    // silence for a peer without a stream.
    void GetPeerOutput(std::int32_t peer, std::span<float> window) const;
    // The local recorder's signal as sent (decoded from its own frames);
    // silence while it does not transmit. Never mixed into the speakers.
    void GetLocalOutput(std::span<float> window) const;
    bool IsSpeaking(std::int32_t peer) const;
    bool IsLocalSpeaking() const;
    bool IsTransmitting() const;

    const VoiceCounters& Counters() const { return _counters; }
    std::size_t StreamCount() const { return _streams.size(); }
    const JitterBuffer* Stream(std::int32_t peer) const;
    float SpeakingThresholdDb() const { return _thresholdDb; }

private:
    struct History {
        std::vector<float> Samples = std::vector<float>(HISTORY_SAMPLES, 0.0f);
        std::size_t Next = 0;
        void Append(std::span<const float> frame);
        void Copy(std::span<float> window) const;
    };
    struct PeerStream {
        std::unique_ptr<JitterBuffer> Buffer;
        History Output;
        double LastLoud = -1e9;
        JitterCounters Seen;  // the buffer's counters already added to ours
    };
    struct Warnings {
        double Last = -1e9;
        std::uint64_t Suppressed = 0;
    };

    void Step();
    void Capture(double now);
    void Play(double now);
    void Drop(std::int32_t sender, const std::string& reason);
    VoiceConnection* Connection() const;

    engine::Device& _device;
    engine::SubscriptionId _stepHook;
    engine::Handle<VoiceConnection> _connection;
    std::unique_ptr<Microphone> _microphone;
    bool _microphoneSet = false;
    std::function<bool()> _captureAllowed;
    bool _saidNotAllowed = false;
    std::unique_ptr<AudioOutput> _output;
    std::unique_ptr<VoiceEncoder> _encoder;
    std::unique_ptr<VoiceDecoder> _localDecoder;
    History _localOutput;
    double _localLastLoud = -1e9;
    bool _transmitting = false;
    std::uint16_t _sequence = 0;
    std::uint32_t _timestamp = 0;
    std::map<std::int32_t, PeerStream> _streams;
    std::map<std::int32_t, int> _players;
    std::map<std::int32_t, Warnings> _warnings;
    VoiceMixer _mixer;
    float _thresholdDb;
    double _now = 0.0;
    VoiceCounters _counters;
};

}  // namespace vellumbra::voice
