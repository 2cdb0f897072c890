/*
 * Tests the sources that can stand behind the microphone option: the WAV reader, the parser of the
 * option's text, and the synthetic microphone that plays a recording in a loop. WAV files are
 * assembled in memory byte by byte from a shape and sample data, so a test changes one header
 * field and leaves the rest valid. Refusals are compared by their full message, which makes the
 * wording part of what the tests hold fixed.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>
#include <vellumbra/voice/microphone.hpp>
#include <vellumbra/voice/voice_frame.hpp>

namespace vellumbra::voice {
namespace {

// WAV numbers are little-endian, so the low byte goes first: 0x1234 is written as 34 12. The
// shifts give this order on any host.
void PutU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}
void PutId(std::vector<std::uint8_t>& out, const char* id) {
    // Copies exactly four characters without the terminator, so an id must have at least four;
    // "fmt " needs its trailing space.
    out.insert(out.end(), id, id + 4);
}

// The defaults describe a file the reader accepts, 16-bit mono PCM at 48000 Hz; a test names just
// the fields it changes.
struct WavShape {
    std::uint16_t Format = 1;
    std::uint16_t Channels = 1;
    std::uint32_t Rate = 48000;
    std::uint16_t Bits = 16;
};

// A WAV file of `data`, with an extra chunk before the data to be skipped.
std::vector<std::uint8_t> MakeWav(WavShape shape, const std::vector<std::uint8_t>& data,
                                  std::uint32_t declaredDataSize = 0xffffffffu) {
    std::vector<std::uint8_t> out;
    PutId(out, "RIFF");
    // The overall RIFF size is left at 0, and the files that must be readable carry it too, so the
    // reader can't insist on it.
    PutU32(out, 0);
    PutId(out, "WAVE");
    PutId(out, "fmt ");
    PutU32(out, 16);
    PutU16(out, shape.Format);
    PutU16(out, shape.Channels);
    PutU32(out, shape.Rate);
    // Bytes per second, then bytes per sample across the channels: the defaults give 48000 * 1 *
    // 16 / 8 = 96000 and 2.
    PutU32(out, shape.Rate * shape.Channels * shape.Bits / 8);
    PutU16(out, static_cast<std::uint16_t>(shape.Channels * shape.Bits / 8));
    PutU16(out, shape.Bits);
    PutId(out, "LIST");
    // The size says 3 but four bytes follow, as RIFF chunks start on even offsets. A reader that
    // skips just 3 would look for "data" one byte too early.
    PutU32(out, 3);
    out.insert(out.end(), {1, 2, 3, 0});  // odd size, padded
    PutId(out, "data");
    // The default argument 0xffffffff means the true size; another value is written as it is, even
    // when it disagrees with the data.
    PutU32(out, declaredDataSize == 0xffffffffu ? static_cast<std::uint32_t>(data.size())
                                                : declaredDataSize);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::vector<std::uint8_t> Pcm16(std::initializer_list<std::int16_t> samples) {
    std::vector<std::uint8_t> out;
    for (std::int16_t s : samples) {
        PutU16(out, static_cast<std::uint16_t>(s));
    }
    return out;
}

TEST(WavReader, ReadsMonoStereoAndFloat) {
    // Samples are divided by 32768, so 16384 becomes 0.5 and -32768 exactly -1.
    auto mono = ReadWav(MakeWav({}, Pcm16({0, 16384, -32768})));
    ASSERT_TRUE(mono.IsOk()) << mono.ErrorMessage();
    EXPECT_EQ(mono.Value(), (std::vector<float>{0.0f, 0.5f, -1.0f}));

    // Stereo is mixed down by averaging each pair: (0.5 + 0) / 2 = 0.25 and (-0.5 - 0.5) / 2 =
    // -0.5.
    auto stereo = ReadWav(MakeWav({.Channels = 2}, Pcm16({16384, 0, -16384, -16384})));
    ASSERT_TRUE(stereo.IsOk()) << stereo.ErrorMessage();
    EXPECT_EQ(stereo.Value(), (std::vector<float>{0.25f, -0.5f}));

    std::vector<std::uint8_t> floats(8);
    const float values[2] = {0.75f, -0.25f};
    std::memcpy(floats.data(), values, 8);
    auto flt = ReadWav(MakeWav({.Format = 3, .Bits = 32}, floats));
    ASSERT_TRUE(flt.IsOk()) << flt.ErrorMessage();
    EXPECT_EQ(flt.Value(), (std::vector<float>{0.75f, -0.25f}));
}

TEST(WavReader, RefusesOtherFormatsAndBadChunksNamingThem) {
    struct Case {
        std::vector<std::uint8_t> File;
        const char* Error;
    };
    const std::vector<std::uint8_t> data = Pcm16({1, 2, 3, 4});
    std::vector<std::uint8_t> noData = MakeWav({}, data);
    // Cuts the 8 data bytes and the 8 bytes of id and size before them, so the file ends cleanly
    // after the LIST chunk.
    noData.resize(noData.size() - data.size() - 8);
    // The declared size 0xfffffff0 is close to the 32-bit limit: a bounds check that added it to
    // an offset in 32 bits would wrap and let it through.
    const Case cases[] = {
        {{'R', 'I', 'F', 'F'}, "not a WAV file (no RIFF/WAVE header)"},
        {MakeWav({.Bits = 8}, data),
         "WAV format 1 with 8-bit samples is not supported (16-bit PCM or 32-bit float only)"},
        {MakeWav({.Bits = 24}, data),
         "WAV format 1 with 24-bit samples is not supported (16-bit PCM or 32-bit float only)"},
        {MakeWav({.Format = 2}, data),
         "WAV format 2 with 16-bit samples is not supported (16-bit PCM or 32-bit float only)"},
        {MakeWav({.Rate = 44100}, data), "WAV at 44100 Hz is not supported (48000 Hz only)"},
        {MakeWav({.Channels = 6}, data),
         "WAV with 6 channels is not supported (mono or stereo only)"},
        {MakeWav({}, data, 1000000),
         "WAV chunk \"data\" of 1000000 bytes runs past the end of the file"},
        {MakeWav({}, data, 0xfffffff0u),
         "WAV chunk \"data\" of 4294967280 bytes runs past the end of the file"},
        {noData, "WAV file without a data chunk"},
    };
    for (const Case& c : cases) {
        auto read = ReadWav(c.File);
        ASSERT_FALSE(read.IsOk()) << c.Error;
        EXPECT_EQ(read.ErrorMessage(), c.Error);
    }
    EXPECT_EQ(ReadWavFile("/nonexistent/voice.wav").IsOk(), false);
}

TEST(MicSpec, ParsesTheOptionAndRefusesOthers) {
    EXPECT_EQ(ParseMicSpec("default")->Source, MicSpec::Kind::Default);
    EXPECT_EQ(ParseMicSpec("none")->Source, MicSpec::Kind::None);
    auto tone = ParseMicSpec("tone:523.25");
    ASSERT_TRUE(tone.IsOk());
    EXPECT_EQ(tone->Source, MicSpec::Kind::Tone);
    EXPECT_FLOAT_EQ(tone->Frequency, 523.25f);
    EXPECT_EQ(ParseMicSpec("file:/tmp/a.wav")->File, "/tmp/a.wav");
    // "tone:5" is a well-formed number that is still refused for its value, while "tone:440x"
    // fails for what follows the number.
    for (const char* bad : {"tone:", "tone:abc", "tone:5", "tone:440x", "file:", "loud", ""}) {
        EXPECT_FALSE(ParseMicSpec(bad).IsOk()) << bad;
    }
    EXPECT_EQ(ParseMicSpec("loud").ErrorMessage(),
              "--mic takes default, tone:HZ, file:PATH or none, not \"loud\"");
}

TEST(SyntheticMicrophone, DeliversFramesAtThePaceOfTimeAndLoopsItsRecording) {
    auto mic = SyntheticMicrophone::Recording({0.1f, 0.2f, 0.3f}, "three");
    std::array<float, VOICE_FRAME_SAMPLES> frame{};
    int frames = 0;
    // Sixty-one steps cover 0 to 1 second inclusive. A frame of 960 samples at 48000 Hz lasts 20
    // ms, so 50 become due, and the loop at each step takes what is ready until ReadFrame returns
    // false.
    for (int step = 0; step <= 60; ++step) {
        while (mic->ReadFrame(step / 60.0, frame)) {
            ++frames;
        }
    }
    EXPECT_EQ(frames, 50);
    // Frame 49 starts at sample 49 * 960 = 47040, a multiple of 3, so it begins with 0.1 and then
    // 0.2. The check reads the array after a ReadFrame that returned false, which must leave the
    // last frame in place.
    EXPECT_FLOAT_EQ(frame[0], 0.1f + 0.1f * static_cast<float>((49 * VOICE_FRAME_SAMPLES) % 3));
    EXPECT_FLOAT_EQ(frame[1], 0.1f + 0.1f * static_cast<float>((49 * VOICE_FRAME_SAMPLES + 1) % 3));
}

}  // namespace
}  // namespace vellumbra::voice
