/*
 * Stands in for a real capture device and turns a text option into such a source. An option string
 * is parsed into a spec, and the spec then becomes a tone, a looped recording or silence; a
 * recording passes through the WAV reader first, which yields 48 kHz mono floats or an error
 * saying what it refused. The finished microphone hands out one frame per call, paced by the time
 * its caller passes in and counted from the first call. The sound is chosen by what was filled in
 * at creation: a tone generator first, then recorded samples, else zeros.
 */
#include "vellumbra/voice/microphone.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>

#include "vellumbra/voice/voice_frame.hpp"

namespace vellumbra::voice {

// Rounding affects only the name: 440.6 Hz is logged as 441 but generated as given. The
// constructor is private, which is why these factories use `new` where std::make_unique could not
// reach it.
std::unique_ptr<SyntheticMicrophone> SyntheticMicrophone::Tone(float frequency, float level) {
    auto mic = std::unique_ptr<SyntheticMicrophone>(new SyntheticMicrophone(
        "tone of " + std::to_string(static_cast<int>(std::lround(frequency))) + " Hz"));
    mic->_tone = std::make_unique<ToneGenerator>(frequency, level, VOICE_SAMPLE_RATE);
    return mic;
}

std::unique_ptr<SyntheticMicrophone> SyntheticMicrophone::Recording(std::vector<float> samples,
                                                                    std::string name) {
    auto mic = std::unique_ptr<SyntheticMicrophone>(new SyntheticMicrophone(std::move(name)));
    mic->_recording = std::move(samples);
    return mic;
}

std::unique_ptr<SyntheticMicrophone> SyntheticMicrophone::Silence() {
    return std::unique_ptr<SyntheticMicrophone>(new SyntheticMicrophone("silence"));
}

// ToneGenerator has no setter for its level, so a new one with the same frequency replaces it and
// starts its sine from phase zero. Without a tone this does nothing.
void SyntheticMicrophone::SetLevel(float level) {
    if (_tone) {
        _tone = std::make_unique<ToneGenerator>(_tone->Frequency(), level, VOICE_SAMPLE_RATE);
    }
}

// The first call only starts the clock and returns false. After that each call yields at most one
// frame, so a caller that fell behind repeats it until it returns false: 50 ms after the start two
// frames are complete, two calls succeed and the third fails.
bool SyntheticMicrophone::ReadFrame(double now, std::span<float> frame) {
    if (!_started) {
        _started = true;
        _start = now;
    }
    // A frame is complete once its 20 ms have passed; after a stall the
    // backlog is dropped rather than sent in a burst.
    const auto complete =
        static_cast<long long>(std::floor((now - _start) * 1000.0 / VOICE_FRAME_MS + 1e-6));
    constexpr long long MAX_BACKLOG = 10;
    // With 20 frames read and 100 complete, the count moves up to 90 and ten frames remain to be
    // read. The maximum keeps the count from moving back when the backlog is short. Skipped frames
    // consume no samples, so a recording resumes where it stopped.
    _frames = std::max(_frames, complete - MAX_BACKLOG);
    if (_frames >= complete) {
        return false;
    }
    ++_frames;
    if (_tone) {
        _tone->Fill(frame);
    } else if (_recording.empty()) {
        std::fill(frame.begin(), frame.end(), 0.0f);
    } else {
        for (float& sample : frame) {
            // `_position` stays below the recording's size, and the branch above has ruled out an
            // empty one, so the modulo never divides by zero. A recording shorter than a frame
            // repeats within it.
            sample = _recording[_position];
            _position = (_position + 1) % _recording.size();
        }
    }
    return true;
}

namespace {

// Little-endian, as WAV stores its numbers, whatever the host's byte order. Neither reader checks
// bounds; the caller must have made sure that the bytes exist.
std::uint32_t ReadU32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8) |
           (std::uint32_t{b[at + 2]} << 16) | (std::uint32_t{b[at + 3]} << 24);
}
std::uint16_t ReadU16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

constexpr std::uint16_t WAVE_PCM = 1;
constexpr std::uint16_t WAVE_FLOAT = 3;
constexpr std::uint16_t WAVE_EXTENSIBLE = 0xFFFE;

}  // namespace

// Walks the chunks after the 12-byte header, skips unknown ones and returns at the first data
// chunk. The format chunk has to come earlier, because the samples are converted as soon as they
// are found.
engine::Result<std::vector<float>> ReadWav(std::span<const std::uint8_t> file) {
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
        std::memcmp(file.data() + 8, "WAVE", 4) != 0) {
        return engine::Error{"not a WAV file (no RIFF/WAVE header)"};
    }
    bool haveFormat = false;
    std::uint16_t format = 0, channels = 0, bits = 0;
    std::uint32_t rate = 0;
    std::size_t at = 12;
    while (at + 8 <= file.size()) {
        const std::string id(reinterpret_cast<const char*>(file.data() + at), 4);
        const std::uint32_t size = ReadU32(file, at + 4);
        const std::size_t body = at + 8;
        // The loop condition guarantees `body` is within the file, so this subtraction cannot
        // wrap, whereas adding a huge `size` to `body` could where std::size_t has 32 bits.
        if (size > file.size() - body) {
            return engine::Error{"WAV chunk \"" + id + "\" of " + std::to_string(size) +
                                 " bytes runs past the end of the file"};
        }
        if (id == "fmt ") {
            if (size < 16) {
                return engine::Error{"WAV format chunk of " + std::to_string(size) +
                                     " bytes is too short"};
            }
            format = ReadU16(file, body);
            channels = ReadU16(file, body + 2);
            rate = ReadU32(file, body + 4);
            bits = ReadU16(file, body + 14);
            if (format == WAVE_EXTENSIBLE) {
                if (size < 40) {
                    return engine::Error{"WAV extensible format chunk of " + std::to_string(size) +
                                         " bytes is too short"};
                }
                // The sub-format begins with the ordinary format code, so extensible files go
                // through the same checks below as plain PCM or float ones.
                format = ReadU16(file, body + 24);  // the sub-format's first two bytes
            }
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat) {
                return engine::Error{"WAV data before its format chunk"};
            }
            std::string kind;
            if (format == WAVE_PCM && bits == 16) {
                kind = "pcm16";
            } else if (format == WAVE_FLOAT && bits == 32) {
                kind = "float32";
            } else {
                return engine::Error{
                    "WAV format " + std::to_string(format) + " with " + std::to_string(bits) +
                    "-bit samples is not supported (16-bit PCM or 32-bit float only)"};
            }
            if (channels != 1 && channels != 2) {
                return engine::Error{"WAV with " + std::to_string(channels) +
                                     " channels is not supported (mono or stereo only)"};
            }
            if (rate != static_cast<std::uint32_t>(VOICE_SAMPLE_RATE)) {
                return engine::Error{"WAV at " + std::to_string(rate) +
                                     " Hz is not supported (48000 Hz only)"};
            }
            const std::size_t bytesPerSample = bits / 8;
            // The checks above leave 2 or 4 bytes per sample and 1 or 2 channels, so the divisor
            // is never zero. An incomplete last frame is dropped: 10 bytes of 16-bit stereo give 2
            // frames.
            const std::size_t frames = size / (bytesPerSample * channels);
            std::vector<float> samples(frames);
            for (std::size_t i = 0; i < frames; ++i) {
                float sum = 0.0f;
                for (std::size_t c = 0; c < channels; ++c) {
                    const std::size_t offset = body + (i * channels + c) * bytesPerSample;
                    if (kind == "pcm16") {
                        sum += static_cast<std::int16_t>(ReadU16(file, offset)) / 32768.0f;
                    } else {
                        const std::uint32_t raw = ReadU32(file, offset);
                        float value;
                        std::memcpy(&value, &raw, sizeof value);
                        // The finite test comes first because std::clamp would let a NaN through.
                        sum += std::isfinite(value) ? std::clamp(value, -1.0f, 1.0f) : 0.0f;
                    }
                }
                // Averaging keeps a stereo sum within [-1, 1]: 1.0 and 0.5 give 0.75.
                samples[i] = sum / channels;
            }
            return samples;
        }
        // Chunks are padded to an even length.
        at = body + size + (size & 1u);
    }
    return engine::Error{haveFormat ? "WAV file without a data chunk"
                                    : "WAV file without a format chunk"};
}

engine::Result<std::vector<float>> ReadWavFile(const std::filesystem::path& path) {
    // Ten minutes of stereo float: far beyond any test recording.
    constexpr std::uintmax_t MAX_BYTES = 256u << 20;
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) {
        return engine::Error{"cannot read " + path.string() + ": " + error.message()};
    }
    if (size > MAX_BYTES) {
        return engine::Error{path.string() + " is too large for a recording (" +
                             std::to_string(size) + " bytes)"};
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    // This also catches a file that could not be opened or has shrunk since its size was taken.
    if (!in.read(reinterpret_cast<char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()))) {
        return engine::Error{"cannot read " + path.string()};
    }
    auto samples = ReadWav(bytes);
    if (!samples) {
        return engine::Error{path.string() + ": " + samples.ErrorMessage()};
    }
    return samples;
}

engine::Result<MicSpec> ParseMicSpec(const std::string& text) {
    MicSpec spec;
    if (text == "default") {
        spec.Source = MicSpec::Kind::Default;
    } else if (text == "none") {
        spec.Source = MicSpec::Kind::None;
    } else if (text.starts_with("file:") && text.size() > 5) {
        spec.Source = MicSpec::Kind::File;
        spec.File = text.substr(5);
    } else if (text.starts_with("tone:")) {
        spec.Source = MicSpec::Kind::Tone;
        const char* begin = text.data() + 5;
        const char* end = text.data() + text.size();
        auto [rest, error] = std::from_chars(begin, end, spec.Frequency);
        // The whole text must be a number, so "tone:440Hz" is refused. The range test is written
        // as a negation so that NaN, which std::from_chars accepts, fails it too.
        if (error != std::errc() || rest != end ||
            !(spec.Frequency >= 20.0f && spec.Frequency <= 20000.0f)) {
            return engine::Error{"--mic tone:HZ needs a frequency from 20 to 20000 Hz, not \"" +
                                 text.substr(5) + "\""};
        }
    } else {
        return engine::Error{"--mic takes default, tone:HZ, file:PATH or none, not \"" + text +
                             "\""};
    }
    return spec;
}

engine::Result<std::unique_ptr<Microphone>> MakeSyntheticMicrophone(const MicSpec& spec) {
    switch (spec.Source) {
        case MicSpec::Kind::Default:
            // A null pointer here is a successful result, so callers must test the pointer as well
            // as the result.
            return std::unique_ptr<Microphone>();
        case MicSpec::Kind::None:
            return std::unique_ptr<Microphone>(SyntheticMicrophone::Silence());
        case MicSpec::Kind::Tone:
            return std::unique_ptr<Microphone>(
                SyntheticMicrophone::Tone(spec.Frequency, spec.Level));
        case MicSpec::Kind::File: {
            auto samples = ReadWavFile(spec.File);
            if (!samples) {
                return engine::Error{samples.ErrorMessage()};
            }
            return std::unique_ptr<Microphone>(SyntheticMicrophone::Recording(
                std::move(samples).Value(), spec.File.filename().string()));
        }
    }
    return engine::Error{"unknown microphone source"};
}

}  // namespace vellumbra::voice
