#pragma once

#include <span>
#include <string>

namespace vellumbra::voice {

// Where the mixed voice goes: 48 kHz mono frames of VOICE_FRAME_SAMPLES.
// Called on the main thread only.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // How many frames the output takes now, at `now` seconds of the device's
    // real time; the voice service plays out exactly that many.
    virtual int FramesWanted(double now) = 0;
    virtual void Write(std::span<const float> frame) = 0;
    // Names the output in log lines.
    virtual std::string Name() const = 0;
};

// An output that plays into nothing at the pace of real time, so a device
// without speakers runs the same pipeline with the same delay.
class NullAudioOutput : public AudioOutput {
public:
    int FramesWanted(double now) override;
    void Write(std::span<const float> frame) override;
    std::string Name() const override { return "no output"; }

private:
    bool _started = false;
    double _start = 0.0;
    long long _frames = 0;
};

}  // namespace vellumbra::voice
