#include "vellumbra/voice/jitter_buffer.hpp"

#include <algorithm>
#include <cmath>

namespace vellumbra::voice {

namespace {

constexpr double FRAME_SECONDS = VOICE_FRAME_MS / 1000.0;

}  // namespace

JitterBuffer::JitterBuffer(std::unique_ptr<VoiceDecoder> decoder) : _decoder(std::move(decoder)) {}

JitterBuffer::Slot* JitterBuffer::Find(std::uint16_t sequence) {
    Slot& slot = SlotOf(sequence);
    return slot.Held && slot.Sequence == sequence ? &slot : nullptr;
}

int JitterBuffer::Depth() const {
    int depth = -1;
    for (const Slot& slot : _slots) {
        if (slot.Held) {
            depth = std::max(depth, SequenceDistance(_next, slot.Sequence));
        }
    }
    return depth;
}

int JitterBuffer::HeldFrames() const {
    return static_cast<int>(
        std::count_if(_slots.begin(), _slots.end(), [](const Slot& s) { return s.Held; }));
}

double JitterBuffer::TargetDelay() const {
    // One frame of slack over four times the mean deviation covers nearly
    // every late arrival of a steady network.
    return std::clamp(FRAME_SECONDS + 4.0 * _jitter, MIN_DELAY, MAX_DELAY);
}

void JitterBuffer::Restart() {
    for (Slot& slot : _slots) {
        slot.Held = false;
    }
    _started = false;
    _playing = false;
    _lossRun = 0;
    _hasTransit = false;
    _decoder->Reset();
    ++_counters.Resets;
}

void JitterBuffer::MeasureJitter(std::uint32_t timestamp, double now) {
    // The interarrival jitter of real-time media: the mean deviation of the
    // transit time, smoothed over about 16 frames.
    const double transit = now - static_cast<double>(timestamp) / VOICE_SAMPLE_RATE;
    if (_hasTransit) {
        double deviation = std::abs(transit - _lastTransit);
        // A timestamp wrap looks like a huge deviation; it says nothing about
        // the network.
        if (deviation < 1.0) {
            _jitter += (deviation - _jitter) / 16.0;
        }
    }
    _lastTransit = transit;
    _hasTransit = true;
}

Arrival JitterBuffer::Push(std::uint16_t sequence, std::uint32_t timestamp,
                           std::span<const std::uint8_t> packet, double now) {
    Arrival arrival = Arrival::Accepted;
    if (_started) {
        const int distance = SequenceDistance(_next, sequence);
        if (distance > MAX_JUMP || distance < -MAX_JUMP) {
            ++_counters.Jumps;
            Restart();
            arrival = Arrival::Jump;
        } else if (distance < 0) {
            if (_playing) {
                ++_counters.Late;
                return Arrival::Late;
            }
            // Before playing, an older frame becomes the start of the stream.
            _next = sequence;
        } else if (Find(sequence) != nullptr) {
            ++_counters.Duplicates;
            return Arrival::Duplicate;
        }
    }
    if (!_started) {
        _started = true;
        _next = sequence;
        _firstArrival = now;
        _lossRun = 0;
    }
    // Beyond the window the oldest frames give way, so a flood never holds
    // more than CAPACITY frames.
    while (SequenceDistance(_next, sequence) >= CAPACITY) {
        if (Slot* oldest = Find(_next)) {
            oldest->Held = false;
            ++_counters.Skipped;
        }
        ++_next;
    }
    Slot& slot = SlotOf(sequence);
    if (slot.Held) {
        // Only a frame older than the new window can sit here.
        ++_counters.Skipped;
    }
    slot.Held = true;
    slot.Sequence = sequence;
    slot.Packet.assign(packet.begin(), packet.end());
    ++_counters.Received;
    MeasureJitter(timestamp, now);
    return arrival;
}

Playout JitterBuffer::Pull(double now, std::span<float> out) {
    std::fill(out.begin(), out.end(), 0.0f);
    if (!_started) {
        return Playout::Silence;
    }
    if (!_playing) {
        if (now + 1e-9 < _firstArrival + TargetDelay()) {
            return Playout::Silence;
        }
        _playing = true;
    }
    // Ahead of the delay by more than two frames: one frame is skipped so the
    // delay comes down to what the network now needs.
    const int depth = Depth();
    if (depth * FRAME_SECONDS > TargetDelay() + 2 * FRAME_SECONDS) {
        if (Slot* skipped = Find(_next)) {
            skipped->Held = false;
        }
        ++_next;
        ++_counters.Skipped;
    }
    if (Slot* slot = Find(_next)) {
        slot->Held = false;
        ++_next;
        if (_decoder->Decode(slot->Packet, out)) {
            _lossRun = 0;
            return Playout::Decoded;
        }
        ++_counters.Undecodable;
    } else if (depth < 0) {
        // Nothing held: the frame may still be on its way. Its turn waits one
        // frame, which grows the delay by that much instead of dropping it
        // as late.
        ++_counters.Stalls;
    } else {
        ++_next;
        if (Slot* next = Find(_next);
            next != nullptr && _decoder->DecodeFromNext(next->Packet, out)) {
            ++_lossRun;
            ++_counters.Recovered;
            return Playout::Recovered;
        }
    }
    ++_lossRun;
    if (_lossRun >= LOSS_RUN_RESET) {
        // The stream is gone (or the sender stopped): silence, and the next
        // frame starts a new stream after a new delay.
        Restart();
        return Playout::Silence;
    }
    _decoder->Conceal(out);
    const float gain = 1.0f - static_cast<float>(_lossRun - 1) / (LOSS_RUN_RESET - 1);
    for (float& sample : out) {
        sample *= gain;
    }
    ++_counters.Concealed;
    return Playout::Concealed;
}

}  // namespace vellumbra::voice
