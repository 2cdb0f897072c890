#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "vellumbra/voice/voice_codec.hpp"

namespace vellumbra::voice {

// What happened to a frame handed to the buffer.
enum class Arrival : std::uint8_t {
    Accepted = 0,
    // The same sequence is already held.
    Duplicate,
    // Its turn to play has passed.
    Late,
    // So far from the stream that the stream starts again at this frame.
    Jump,
};

// What one frame of output holds.
enum class Playout : std::uint8_t {
    // Nothing to play: waiting for a stream, or its delay to fill.
    Silence = 0,
    Decoded,
    // A lost frame rebuilt from the next frame's error correction.
    Recovered,
    // A lost frame guessed by the decoder, fading out as losses run on.
    Concealed,
};

struct JitterCounters {
    std::uint64_t Received = 0;
    std::uint64_t Duplicates = 0;
    std::uint64_t Late = 0;
    std::uint64_t Jumps = 0;
    std::uint64_t Recovered = 0;
    std::uint64_t Concealed = 0;
    std::uint64_t Undecodable = 0;
    // Frames dropped to bring the delay down, or because the buffer was full.
    std::uint64_t Skipped = 0;
    std::uint64_t Resets = 0;
    // Frames of output concealed while waiting for a frame not yet arrived.
    std::uint64_t Stalls = 0;
};

// One remote sender's frames between the network and the speakers: reorders
// them by sequence across the wrap, drops repeats and frames whose turn has
// passed, and plays them out one frame per call after a delay that follows the
// measured arrival jitter. Holds at most CAPACITY frames whatever arrives.
// Times are in seconds of the device's clock.
class JitterBuffer {
public:
    static constexpr int CAPACITY = 16;
    static constexpr double MIN_DELAY = 0.040;
    static constexpr double MAX_DELAY = 0.200;
    // A frame this many sequences away from the stream starts it again.
    static constexpr int MAX_JUMP = 50;
    // After this many frames lost in a row the stream has faded to silence and
    // the buffer waits for a new one.
    static constexpr int LOSS_RUN_RESET = 5;

    explicit JitterBuffer(std::unique_ptr<VoiceDecoder> decoder);

    // The packet is copied; `timestamp` is the header's sample timestamp.
    Arrival Push(std::uint16_t sequence, std::uint32_t timestamp,
                 std::span<const std::uint8_t> packet, double now);
    // Writes the next VOICE_FRAME_SAMPLES samples of output; the caller asks
    // once every 20 ms of output.
    Playout Pull(double now, std::span<float> out);

    // The delay the buffer aims for, in seconds, within MIN_DELAY and MAX_DELAY.
    double TargetDelay() const;
    double Jitter() const { return _jitter; }
    bool IsPlaying() const { return _playing; }
    int HeldFrames() const;
    const JitterCounters& Counters() const { return _counters; }

private:
    struct Slot {
        bool Held = false;
        std::uint16_t Sequence = 0;
        std::vector<std::uint8_t> Packet;
    };

    Slot& SlotOf(std::uint16_t sequence) { return _slots[sequence % CAPACITY]; }
    Slot* Find(std::uint16_t sequence);
    // The held sequence furthest ahead of `_next`, as a distance; -1 when none.
    int Depth() const;
    void Restart();
    void MeasureJitter(std::uint32_t timestamp, double now);

    std::unique_ptr<VoiceDecoder> _decoder;
    std::array<Slot, CAPACITY> _slots;
    // The next sequence to play (or, before playing, the oldest held).
    std::uint16_t _next = 0;
    bool _started = false;
    bool _playing = false;
    double _firstArrival = 0.0;
    int _lossRun = 0;
    bool _hasTransit = false;
    double _lastTransit = 0.0;
    double _jitter = 0.0;
    JitterCounters _counters;
};

}  // namespace vellumbra::voice
