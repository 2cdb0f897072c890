#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>
#include <vellumbra/engine/result.hpp>

#include "vellumbra/voice/tone_generator.hpp"

namespace vellumbra::voice {

// Where the primary recorder's sound comes from: 48 kHz mono frames of
// VOICE_FRAME_SAMPLES. Called on the main thread only.
class Microphone {
public:
    virtual ~Microphone() = default;
    // Fills `frame` with the next captured frame when one is ready at `now`
    // (seconds of the device's real time) and returns true; false when the
    // next frame is not complete yet.
    virtual bool ReadFrame(double now, std::span<float> frame) = 0;
    // Names the source in log lines.
    virtual std::string Name() const = 0;
};

// A microphone for headless devices, bots and tests: a tone, a recording
// played in a loop, or silence, at the pace of real time.
class SyntheticMicrophone : public Microphone {
public:
    static std::unique_ptr<SyntheticMicrophone> Tone(float frequency, float level);
    // `samples` at 48 kHz mono; empty plays silence.
    static std::unique_ptr<SyntheticMicrophone> Recording(std::vector<float> samples,
                                                          std::string name);
    static std::unique_ptr<SyntheticMicrophone> Silence();

    bool ReadFrame(double now, std::span<float> frame) override;
    std::string Name() const override { return _name; }

    // Sets the tone's level (0 to 1) from now on; a tone microphone only.
    void SetLevel(float level);

private:
    SyntheticMicrophone(std::string name) : _name(std::move(name)) {}

    std::string _name;
    std::unique_ptr<ToneGenerator> _tone;
    std::vector<float> _recording;
    std::size_t _position = 0;
    bool _started = false;
    double _start = 0.0;
    long long _frames = 0;
};

// Reads a WAV file of 48 kHz audio, 16-bit integer or 32-bit float, mono or
// stereo (downmixed), into mono samples. Any other format is refused with a
// message naming it; chunk sizes are checked against the file.
engine::Result<std::vector<float>> ReadWav(std::span<const std::uint8_t> file);
engine::Result<std::vector<float>> ReadWavFile(const std::filesystem::path& path);

// The `--mic` option: "default" (the device's microphone), "tone:HZ",
// "file:PATH" or "none".
struct MicSpec {
    enum class Kind : std::uint8_t { None = 0, Default, Tone, File };
    Kind Source = Kind::Default;
    float Frequency = 440.0f;
    float Level = 0.5f;
    std::filesystem::path File;
};
engine::Result<MicSpec> ParseMicSpec(const std::string& text);

// The microphone a spec names, for the synthetic kinds; Default gives
// nullptr, for the app to open its device. A file that cannot be read is an
// error naming it.
engine::Result<std::unique_ptr<Microphone>> MakeSyntheticMicrophone(const MicSpec& spec);

}  // namespace vellumbra::voice
