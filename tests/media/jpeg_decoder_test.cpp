/*
 * Feeds DecodeJpeg with files made by the test encoder, both intact and deliberately damaged, and
 * checks pixels, error texts and limits. Most bad inputs start from a valid JPEG that is cut
 * short, has single bytes replaced or has its header size rewritten through WithSize. Rewriting
 * the header lets a tiny file claim a huge image, so the limits can be tested without large data.
 */
#include "vellumbra/media/jpeg_decoder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "test_jpeg.hpp"

namespace vellumbra::media {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::EncodeTestJpeg;
using testing::Gradient;
using testing::JpegOptions;
using testing::MaxDifference;

// Offset of the first start-of-frame marker's segment (after FF Cx).
std::size_t FindFrameHeader(const Bytes& bytes) {
    // The search begins after the two-byte start marker. C0 marks a baseline frame and C2 a
    // progressive one; the offset returned is that of the length field.
    for (std::size_t i = 2; i + 1 < bytes.size(); ++i) {
        if (bytes[i] == 0xff && (bytes[i + 1] == 0xc0 || bytes[i + 1] == 0xc2)) {
            return i + 2;
        }
    }
    ADD_FAILURE() << "no frame header";
    return 0;
}

// The frame header holds length (2), precision (1), height (2), width (2).
Bytes WithSize(Bytes bytes, int width, int height) {
    const std::size_t frame = FindFrameHeader(bytes);
    // Sizes are stored high byte first: 60000 is 0xEA60 and is written as EA, then 60. The scan
    // data stays as it was, so the header no longer matches the content.
    bytes[frame + 3] = static_cast<std::uint8_t>(height >> 8);
    bytes[frame + 4] = static_cast<std::uint8_t>(height);
    bytes[frame + 5] = static_cast<std::uint8_t>(width >> 8);
    bytes[frame + 6] = static_cast<std::uint8_t>(width);
    return bytes;
}

TEST(JpegDecoderTest, RoundTripsColourAndGreyBaselineAndProgressive) {
    struct Case {
        const char* Name;
        int Width, Height;
        JpegOptions Options;
    };
    // The 17x9 case needs partly filled blocks on the right and bottom edges, since JPEG codes 8x8
    // blocks. The grey cases check that a single-channel file still comes back as RGBA.
    const Case cases[] = {
        {"one pixel", 1, 1, {}},
        {"sizes off the block grid", 17, 9, {}},
        {"progressive", 64, 48, {95, true}},
        {"grey", 33, 20, {95, false, JpegOptions::Colour::Grey}},
        {"grey progressive", 20, 33, {95, true, JpegOptions::Colour::Grey}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        engine::Image original = Gradient(c.Width, c.Height);
        // A grey file cannot give colour back, so the reference is made grey first. With red
        // copied into all three channels its brightness equals that value, and the decoded pixels
        // can be compared directly.
        if (c.Options.Colour == JpegOptions::Colour::Grey) {
            for (int y = 0; y < c.Height; ++y) {
                for (int x = 0; x < c.Width; ++x) {
                    const auto r = original.PixelAt(x, y)[0];
                    original.SetPixel(x, y, {r, r, r, 255});
                }
            }
        }
        auto decoded = DecodeJpeg(EncodeTestJpeg(original, c.Options));
        ASSERT_TRUE(decoded) << decoded.ErrorMessage();
        ASSERT_EQ(decoded->Width, c.Width);
        ASSERT_EQ(decoded->Height, c.Height);
        ASSERT_EQ(decoded->Pixels.size(), original.Pixels.size());
        // Lossy, but a smooth pattern at high quality stays within a few
        // levels; the alpha channel is exact.
        EXPECT_LE(MaxDifference(decoded.Value(), original), 16);
        // Alpha is the fourth byte of each pixel, hence the start at 3 and the step of 4; i / 4 is
        // the pixel's index.
        for (std::size_t i = 3; i < decoded->Pixels.size(); i += 4) {
            ASSERT_EQ(decoded->Pixels[i], 255) << "alpha at " << i / 4;
        }
    }
}

TEST(JpegDecoderTest, MalformedJpegsGiveAnErrorAndPrintNothing) {
    const Bytes valid = EncodeTestJpeg(Gradient(32, 32));
    const Bytes progressive = EncodeTestJpeg(Gradient(32, 32), {95, true});
    auto cut = [](const Bytes& bytes, std::size_t size) {
        return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
    };
    struct Case {
        std::string Name;
        Bytes Input;
        std::string Error;
    };
    // Recognising the file comes first, so too few bytes or a foreign signature give the same
    // message. Once the signature has passed, the decoder's own text follows the prefix. Removing
    // just the last two bytes, the end marker, already makes a file incomplete, even though its
    // picture data is whole.
    const Case cases[] = {
        {"empty", {}, "Cannot decode JPEG: not a JPEG (bad signature)"},
        {"start marker only", {0xff, 0xd8}, "Cannot decode JPEG: not a JPEG (bad signature)"},
        {"PNG signature",
         {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'},
         "Cannot decode JPEG: not a JPEG (bad signature)"},
        {"markers then garbage",
         {0xff, 0xd8, 0xff, 0x02, 0x00, 0x04, 0x01, 0x02},
         "Cannot decode JPEG: Unsupported marker type 0x02"},
        {"cut in the headers", cut(valid, 40), "Cannot decode JPEG: Premature end of JPEG file"},
        {"cut in the scan", cut(valid, valid.size() / 2 + 200),
         "Cannot decode JPEG: Premature end of JPEG file"},
        {"end marker missing", cut(valid, valid.size() - 2),
         "Cannot decode JPEG: Premature end of JPEG file"},
        {"progressive cut between scans", cut(progressive, progressive.size() * 3 / 4),
         "Cannot decode JPEG: Premature end of JPEG file"},
        {"zero width", WithSize(valid, 0, 32),
         "Cannot decode JPEG: Empty JPEG image (DNL not supported)"},
        {"CMYK", EncodeTestJpeg(Gradient(8, 8), {95, false, JpegOptions::Colour::Cmyk}),
         "Cannot decode JPEG: CMYK colour is not supported"},
    };
    ::testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto decoded = DecodeJpeg(c.Input);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.ErrorMessage(), c.Error);
    }
    // One capture spans all the cases, so a message printed by any of them fails here: errors are
    // to be returned, not written to the console.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// Every cut-off file is refused, and bytes damaged anywhere give an image or
// an error, never a crash or a read outside the input (the sanitizer build
// checks that).
TEST(JpegDecoderTest, EveryTruncationFailsAndDamagedBytesNeverCrash) {
    for (bool isProgressive : {false, true}) {
        SCOPED_TRACE(isProgressive ? "progressive" : "baseline");
        const Bytes valid = EncodeTestJpeg(Gradient(24, 16), {90, isProgressive});
        // The intact file has to decode first; otherwise the failures in the loop below would
        // prove nothing about cutting.
        ASSERT_TRUE(DecodeJpeg(valid));
        // Runs from an empty input to one byte short of the whole file.
        for (std::size_t size = 0; size < valid.size(); ++size) {
            auto decoded =
                DecodeJpeg(Bytes(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(size)));
            ASSERT_FALSE(decoded) << "cut at " << size;
        }
        for (std::size_t at = 0; at < valid.size(); ++at) {
            // The two extremes reach different paths: 0xff can look like the start of a marker,
            // while 0x00 can empty a length or a size.
            for (std::uint8_t value : {0x00, 0xff}) {
                Bytes damaged = valid;
                damaged[at] = value;
                auto decoded = DecodeJpeg(damaged);
                // Damage to picture data may still decode, so success is allowed. The buffer must
                // then match the reported size at 4 bytes a pixel, and the sides are widened
                // before multiplying so that the product is not computed in int.
                if (decoded) {
                    ASSERT_EQ(decoded->Pixels.size(),
                              std::size_t(decoded->Width) * std::size_t(decoded->Height) * 4);
                }
            }
        }
    }
}

TEST(JpegDecoderTest, LimitsAreCheckedBeforeAllocating) {
    const Bytes valid = EncodeTestJpeg(Gradient(16, 16));
    // Starts from the default limits and lets a case change just the fields it names, so the
    // others keep their usual values.
    auto limits = [](auto change) {
        engine::ImageLimits l;
        change(l);
        return l;
    };
    struct Case {
        std::string Name;
        Bytes Input;
        engine::ImageLimits Limits;
        std::string Error;  // empty when the decode succeeds
    };
    // Each refusal isolates one limit. 9000x16 is only 144000 pixels, so its width alone fails;
    // 5000x5000 passes on both sides but has 25000000 pixels. In the byte-limit case the size is
    // too large as well, and the message shows that the byte count is checked first.
    const Case cases[] = {
        // Decoding these would need gigabytes: the header alone refuses them.
        {"60000x60000",
         WithSize(valid, 60000, 60000),
         {},
         "Cannot decode JPEG: 60000x60000 is larger than the limit of 8192x8192"},
        {"wider than the limit",
         WithSize(valid, 9000, 16),
         {},
         "Cannot decode JPEG: 9000x16 is larger than the limit of 8192x8192"},
        {"too many pixels",
         WithSize(valid, 5000, 5000),
         {},
         "Cannot decode JPEG: 5000x5000 is more than the limit of 16777216 pixels"},
        {"byte limit first", WithSize(valid, 60000, 60000),
         limits([&](auto& l) { l.MaxBytes = valid.size() - 1; }),
         "Cannot decode JPEG: " + std::to_string(valid.size()) +
             " bytes is more than the limit of " + std::to_string(valid.size() - 1)},
        {"at the limits", valid, limits([&](auto& l) {
             // Limits are inclusive: 16x16 has exactly 256 pixels and the byte limit equals the
             // file's length, yet the decode must succeed.
             l.MaxWidth = 16;
             l.MaxHeight = 16;
             l.MaxPixels = 256;
             l.MaxBytes = valid.size();
         }),
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto decoded = DecodeJpeg(c.Input, c.Limits);
        if (c.Error.empty()) {
            EXPECT_TRUE(decoded) << decoded.ErrorMessage();
        } else {
            ASSERT_FALSE(decoded);
            EXPECT_EQ(decoded.ErrorMessage(), c.Error);
        }
    }
}

}  // namespace
}  // namespace vellumbra::media
