/*
 * Tests PNG encoding and decoding and image resizing on small images made in memory. Files from
 * the engine's own encoder cover round trips, while RawPng descriptions written directly through
 * libpng give layouts such as palettes, 16-bit samples and interlacing. Broken files are made by
 * editing a valid one: helpers find a chunk, change bytes and, where the test aims past the
 * checksum, compute the CRC again. Expected pixels are listed row by row from the top as RGBA
 * bytes, and expected errors are compared word for word.
 */
#include "vellumbra/engine/image.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

namespace vellumbra::engine {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using Bytes = std::vector<std::uint8_t>;
using Rgba = std::array<std::uint8_t, 4>;

// A deterministic pattern where neighbouring pixels and channels differ.
Image Pattern(int width, int height) {
    Image image = Image::Filled(width, height, {0, 0, 0, 0});
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The casts wrap modulo 256, which is harmless in a pattern. Pixel (2, 1) becomes 75,
            // 53, 33, 253. Alpha varies too, so a round trip also shows that colours under partial
            // alpha are kept.
            image.SetPixel(
                x, y,
                {static_cast<std::uint8_t>(x * 37 + y), static_cast<std::uint8_t>(y * 53),
                 static_cast<std::uint8_t>((x + y) * 11), static_cast<std::uint8_t>(255 - x * y)});
        }
    }
    return image;
}

// Goes through PixelAt instead of comparing the raw buffer, so expected values can be written as
// one RGBA group per pixel, left to right and top row first.
std::vector<Rgba> AllPixels(const Image& image) {
    std::vector<Rgba> pixels;
    for (int y = 0; y < image.Height; ++y) {
        for (int x = 0; x < image.Width; ++x) {
            pixels.push_back(image.PixelAt(x, y));
        }
    }
    return pixels;
}

Bytes EncodeOrFail(const Image& image) {
    auto encoded = EncodePng(image);
    EXPECT_TRUE(encoded) << encoded.ErrorMessage();
    // A failed encode is recorded without ending the test, and the caller goes on with no bytes.
    return encoded ? encoded.Value() : Bytes{};
}

// --- PNG files in layouts the encoder never produces, written with libpng ---

struct RawPng {
    int Width = 1;
    int Height = 1;
    int ColorType = PNG_COLOR_TYPE_RGB_ALPHA;
    int BitDepth = 8;
    Bytes Rows;  // packed as stored in the file, top row first
    std::vector<png_color> Palette;
    // May be shorter than Palette; entries past its end stay opaque. With alphas 0 and 128 for
    // three colours, the third decodes with alpha 255.
    Bytes PaletteAlpha;                          // tRNS of a palette image
    // A pixel equal to this key decodes with alpha 0. A grey image uses the last field of the
    // struct, an RGB image the red, green and blue fields.
    std::optional<png_color_16> TransparentKey;  // tRNS of a grey or RGB image
    bool Interlaced = false;
};

// Lets a test case be written on one line. Interlacing has no parameter, so a caller sets that
// field on the result.
RawPng Raw(int width, int height, int colorType, int bitDepth, Bytes rows,
           std::vector<png_color> palette = {}, Bytes paletteAlpha = {},
           std::optional<png_color_16> transparentKey = {}) {
    RawPng raw;
    raw.Width = width;
    raw.Height = height;
    raw.ColorType = colorType;
    raw.BitDepth = bitDepth;
    raw.Rows = std::move(rows);
    raw.Palette = std::move(palette);
    raw.PaletteAlpha = std::move(paletteAlpha);
    raw.TransparentKey = transparentKey;
    return raw;
}

void AppendToBytes(png_structp png, png_bytep data, png_size_t length) {
    // The pointer is the one handed to png_set_write_fn, so it must be a Bytes that lives until
    // writing ends.
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Output goes to memory, so there is nothing to flush. Passing no function would make libpng use
// its default, which treats the output pointer as a C file.
void IgnoreFlush(png_structp) {}

// Only plain values live in this frame, since libpng may longjmp into it.
bool WriteRaw(png_structp png, png_infop info, const RawPng* raw) {
    // setjmp returns 0 when first called. If libpng reports an error later, it jumps back here
    // with a nonzero value, and the caller still gets to free the structs.
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_set_IHDR(png, info, static_cast<png_uint_32>(raw->Width),
                 static_cast<png_uint_32>(raw->Height), raw->BitDepth, raw->ColorType,
                 raw->Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The palette has to be in place before png_write_info, which writes the chunks that come
    // ahead of the image data.
    if (!raw->Palette.empty()) {
        png_set_PLTE(png, info, raw->Palette.data(), static_cast<int>(raw->Palette.size()));
    }
    if (!raw->PaletteAlpha.empty()) {
        png_set_tRNS(png, info, raw->PaletteAlpha.data(),
                     static_cast<int>(raw->PaletteAlpha.size()), nullptr);
    }
    if (raw->TransparentKey) {
        png_color_16 key = *raw->TransparentKey;
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    png_write_info(png, info);
    // Gives 7 passes for Adam7 and 1 otherwise. The full set of rows is handed over in each pass,
    // and libpng picks the pixels that belong to it.
    const int passes = png_set_interlace_handling(png);
    // Found from the buffer rather than from depth and channels, so Rows must hold Height rows of
    // equal length. The 9x9 RGBA case has 324 bytes, which gives 36 per row.
    const std::size_t rowBytes = raw->Rows.size() / static_cast<std::size_t>(raw->Height);
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < raw->Height; ++y) {
            png_write_row(png, raw->Rows.data() + static_cast<std::size_t>(y) * rowBytes);
        }
    }
    png_write_end(png, nullptr);
    return true;
}

Bytes WritePng(const RawPng& raw) {
    Bytes out;
    // The null arguments keep libpng's default error handling, which jumps to the point set in
    // WriteRaw.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, AppendToBytes, IgnoreFlush);
    // The setjmp call sits in its own function because a jump across the lifetime of objects with
    // destructors, such as the output vector, would be undefined behaviour.
    const bool written = WriteRaw(png, info, &raw);
    // Runs after success and failure alike, and before the check, so the structs are freed either
    // way.
    png_destroy_write_struct(&png, &info);
    EXPECT_TRUE(written);
    return out;
}

// --- chunk surgery on encoded files ---

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
    // The CRC that PNG chunks use, computed bit by bit: it starts with all bits set and is
    // inverted at the end. It is separate from the decoder under test.
    std::uint32_t crc = 0xffffffffu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            // Subtracting the low bit from zero gives all ones when it is set and zero when it is
            // not, so the constant is mixed in without a branch.
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

void PutBigEndian(std::uint8_t* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        // The shifts are 24, 16, 8 and 0, so the highest byte comes first: 100000 is stored as 0,
        // 1, 134, 160.
        out[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    }
}

Bytes Chunk(const char type[5], const Bytes& data) {
    // Twelve bytes surround the data: four each for length, type and CRC. The length counts the
    // data alone, while the CRC covers type and data. Three data bytes give a 15-byte chunk with
    // its CRC at offset 11.
    Bytes chunk(12 + data.size());
    PutBigEndian(chunk.data(), static_cast<std::uint32_t>(data.size()));
    std::memcpy(chunk.data() + 4, type, 4);
    std::copy(data.begin(), data.end(), chunk.begin() + 8);
    PutBigEndian(chunk.data() + 8 + data.size(), Crc32(chunk.data() + 4, data.size() + 4));
    return chunk;
}

std::uint32_t GetBigEndian(const Bytes& bytes, std::size_t at) {
    // Each byte is widened to 32 unsigned bits before the shift, so a high first byte cannot
    // overflow a signed int. The caller must make sure that four bytes are there.
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
           (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
}

// Offset of the first chunk of this type (its length field).
std::size_t FindChunk(const Bytes& png, const char type[5]) {
    // Starts after the 8-byte signature and steps over whole chunks. IHDR sits at 8 with 13 data
    // bytes, so the next chunk is at 8 + 12 + 13 = 33. The loop needs 8 readable bytes for length
    // and type.
    for (std::size_t at = 8; at + 8 <= png.size(); at += 12 + GetBigEndian(png, at)) {
        if (std::memcmp(png.data() + at + 4, type, 4) == 0) {
            return at;
        }
    }
    ADD_FAILURE() << "no " << type << " chunk";
    // After the recorded failure the offset of the first chunk is returned, so the caller still
    // has a position to work with.
    return 8;
}

// Recomputes the CRC of the chunk at this offset after its data was changed.
void FixCrc(Bytes& png, std::size_t chunk) {
    // Reads the length from the chunk itself, so that field must still be right when this is
    // called.
    const std::uint32_t length = GetBigEndian(png, chunk);
    PutBigEndian(png.data() + chunk + 8 + length, Crc32(png.data() + chunk + 4, length + 4));
}

Bytes HeaderOnlyPng(std::uint32_t width, std::uint32_t height) {
    // IHDR data is 13 bytes: width, height, bit depth, colour type and three method bytes, which
    // stay 0. No image data follows, so a decoder can judge such a file by its header alone.
    Bytes header(13);
    PutBigEndian(header.data(), width);
    PutBigEndian(header.data() + 4, height);
    header[8] = 8;
    header[9] = PNG_COLOR_TYPE_RGB_ALPHA;
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    for (const auto& chunk : {Chunk("IHDR", header), Chunk("IEND", {})}) {
        png.insert(png.end(), chunk.begin(), chunk.end());
    }
    return png;
}

TEST(ImageTest, PngRoundTripKeepsEveryPixel) {
    // Odd sizes, a single pixel, a tall image and a single row catch mix-ups of width and height
    // and errors in row length.
    const std::pair<int, int> sizes[] = {{7, 5}, {1, 1}, {3, 17}, {64, 1}};
    for (auto [width, height] : sizes) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const Image original = Pattern(width, height);
        auto decoded = DecodePng(EncodeOrFail(original));
        ASSERT_TRUE(decoded) << decoded.ErrorMessage();
        EXPECT_EQ(decoded->Width, width);
        EXPECT_EQ(decoded->Height, height);
        EXPECT_EQ(decoded->Pixels, original.Pixels);
    }
}

TEST(ImageTest, EncodeRejectsImagesThatDoNotHoldTheirPixels) {
    auto empty = EncodePng(Image{});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.ErrorMessage(), "Cannot encode an empty image as PNG");

    Image broken = Image::Filled(2, 2, {1, 2, 3, 4});
    // Leaves 15 bytes where a 2x2 RGBA image needs 16, so the size fields and the buffer disagree.
    broken.Pixels.pop_back();
    auto mismatched = EncodePng(broken);
    ASSERT_FALSE(mismatched);
    EXPECT_EQ(mismatched.ErrorMessage(),
              "Cannot encode a 2x2 image with 15 bytes of pixels as PNG");
}

TEST(ImageTest, DecodesEveryColourTypeAndDepthToRgba8) {
    struct Case {
        std::string Name;
        RawPng Raw;
        std::vector<Rgba> Expected;
    };
    const png_color red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, white{255, 255, 255};
    // Samples under 8 bits are stretched to the full range: in 0x5f the 5 becomes 5 * 17 = 85 and
    // the 15 becomes 255. Samples of 16 bits are divided by 257 and rounded, so 0x00ff gives 1 and
    // 0xff00 gives 254, where dropping the low byte would give 0 and 255. Packed pixels start at
    // the high bits: 0b11100100 holds palette indexes 3, 2, 1, 0.
    std::vector<Case> cases = {
        {"grey 8",
         Raw(2, 1, PNG_COLOR_TYPE_GRAY, 8, {0, 200}),
         {{0, 0, 0, 255}, {200, 200, 200, 255}}},
        {"grey 1",
         Raw(3, 1, PNG_COLOR_TYPE_GRAY, 1, {0b10100000}),
         {{255, 255, 255, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}}},
        {"grey 4",
         Raw(2, 1, PNG_COLOR_TYPE_GRAY, 4, {0x5f}),
         {{85, 85, 85, 255}, {255, 255, 255, 255}}},
        {"grey 16 scaled with rounding",
         Raw(3, 1, PNG_COLOR_TYPE_GRAY, 16, {0xff, 0xff, 0x80, 0x80, 0x00, 0xff}),
         {{255, 255, 255, 255}, {128, 128, 128, 255}, {1, 1, 1, 255}}},
        {"grey alpha 8", Raw(1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {50, 100}), {{50, 50, 50, 100}}},
        {"grey alpha 16",
         Raw(1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 16, {0x12, 0x34, 0xab, 0xcd}),
         {{18, 18, 18, 171}}},
        {"rgb 8, rows top first",
         Raw(1, 2, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6}),
         {{1, 2, 3, 255}, {4, 5, 6, 255}}},
        {"rgb 16",
         Raw(1, 1, PNG_COLOR_TYPE_RGB, 16, {0xff, 0x00, 0x00, 0xff, 0x80, 0x80}),
         {{254, 1, 128, 255}}},
        {"rgba 16",
         Raw(1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16, {0, 0, 0xff, 0xff, 0, 0, 0x80, 0x80}),
         {{0, 255, 0, 128}}},
        {"palette 8 with partial tRNS",
         Raw(3, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1, 2}, {red, green, blue}, {0, 128}),
         {{255, 0, 0, 0}, {0, 255, 0, 128}, {0, 0, 255, 255}}},
        {"palette 2",
         Raw(4, 1, PNG_COLOR_TYPE_PALETTE, 2, {0b11100100}, {red, green, blue, white}),
         {{255, 255, 255, 255}, {0, 0, 255, 255}, {0, 255, 0, 255}, {255, 0, 0, 255}}},
        {"grey 8 with tRNS key",
         Raw(2, 1, PNG_COLOR_TYPE_GRAY, 8, {7, 8}, {}, {}, png_color_16{0, 0, 0, 0, 7}),
         {{7, 7, 7, 0}, {8, 8, 8, 255}}},
        {"rgb 8 with tRNS key",
         Raw(2, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 1, 2, 4}, {}, {}, png_color_16{0, 1, 2, 3, 0}),
         {{1, 2, 3, 0}, {1, 2, 4, 255}}},
    };
    // Adam7 spreads a 9x9 image over all seven passes.
    const Image pattern = Pattern(9, 9);
    // Image pixels are already packed RGBA rows with the top row first, so they can serve as raw
    // rows unchanged.
    RawPng interlaced = Raw(9, 9, PNG_COLOR_TYPE_RGB_ALPHA, 8, pattern.Pixels);
    interlaced.Interlaced = true;
    cases.push_back({"rgba 8 interlaced", interlaced, AllPixels(pattern)});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto decoded = DecodePng(WritePng(c.Raw));
        ASSERT_TRUE(decoded) << decoded.ErrorMessage();
        EXPECT_EQ(decoded->Width, c.Raw.Width);
        EXPECT_EQ(decoded->Height, c.Raw.Height);
        EXPECT_EQ(AllPixels(decoded.Value()), c.Expected);
    }
}

TEST(ImageTest, MalformedPngsGiveAnErrorAndPrintNothing) {
    const Bytes valid = EncodeOrFail(Pattern(16, 16));
    // Offsets of the first IDAT chunk: its length field is at idat, its type at idat + 4, its data
    // at idat + 8, and its CRC follows the data.
    const std::size_t idat = FindChunk(valid, "IDAT");
    const std::size_t idatLength = GetBigEndian(valid, idat);
    auto cut = [&](std::size_t size) {
        return Bytes(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(size));
    };
    // Works on a copy, so each case differs from the valid file by its own change alone.
    auto changed = [&](const std::function<void(Bytes&)>& change) {
        Bytes bytes = valid;
        change(bytes);
        return bytes;
    };
    struct Case {
        std::string Name;
        Bytes Input;
        std::string Error;
    };
    // The fixed offsets follow from IHDR starting at 8: width at 16, height at 20, bit depth at 24
    // and CRC at 29, with the chunk ending at 33. The last 12 bytes of the file are the empty IEND
    // chunk.
    const Case cases[] = {
        {"empty", {}, "Cannot decode PNG: not a PNG (bad signature)"},
        {"text",
         {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'},
         "Cannot decode PNG: not a PNG (bad signature)"},
        {"signature only", cut(8), "Cannot decode PNG: truncated"},
        {"cut inside IHDR", cut(20), "Cannot decode PNG: truncated"},
        {"cut after IHDR", cut(33), "Cannot decode PNG: truncated"},
        {"cut after IDAT length", cut(idat + 4), "Cannot decode PNG: truncated"},
        {"cut inside IDAT data", cut(idat + 8 + idatLength / 2), "Cannot decode PNG: truncated"},
        {"cut before IEND", cut(valid.size() - 12), "Cannot decode PNG: truncated"},
        {"last byte missing", cut(valid.size() - 1), "Cannot decode PNG: truncated"},
        {"bad IHDR CRC", changed([](Bytes& b) { b[29] ^= 1; }),
         "Cannot decode PNG: IHDR: CRC error"},
        {"bad IDAT CRC", changed([&](Bytes& b) { b[idat + 8 + idatLength] ^= 1; }),
         "Cannot decode PNG: IDAT: CRC error"},
        {"bit depth 3", changed([](Bytes& b) {
             b[24] = 3;
             // Without a fresh CRC the decoder would stop at the checksum and the value check
             // would not be reached. The zero-width and compressed-data cases do the same.
             FixCrc(b, 8);
         }),
         "Cannot decode PNG: Invalid IHDR data"},
        {"zero width", changed([](Bytes& b) {
             std::memset(b.data() + 16, 0, 4);
             FixCrc(b, 8);
         }),
         "Cannot decode PNG: Invalid IHDR data"},
        {"unknown critical chunk", changed([&](Bytes& b) {
             // The upper-case first letter marks the chunk as critical in PNG, so a decoder that
             // does not know it must refuse the file. Its CRC is valid, which leaves the type as
             // the reason for the error.
             auto chunk = Chunk("ABCD", {1, 2, 3});
             b.insert(b.begin() + static_cast<std::ptrdiff_t>(idat), chunk.begin(), chunk.end());
         }),
         "Cannot decode PNG: ABCD: unhandled critical chunk"},
        {"corrupt compressed data", changed([&](Bytes& b) {
             b[idat + 8] ^= 0x0f;  // the zlib header
             FixCrc(b, idat);
         }),
         "Cannot decode PNG: IDAT: incorrect header check"},
    };
    ::testing::internal::CaptureStderr();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto decoded = DecodePng(c.Input);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.ErrorMessage(), c.Error);
    }
    // A broken ancillary chunk is only a warning: the image still decodes.
    Bytes badText = valid;
    auto text = Chunk("tEXt", {'k', 0, 'v'});
    // The last byte belongs to the CRC, so this breaks the checksum and leaves the text intact.
    // The lower-case first letter of tEXt marks the chunk as ancillary.
    text.back() ^= 1;
    badText.insert(badText.begin() + static_cast<std::ptrdiff_t>(idat), text.begin(), text.end());
    auto decoded = DecodePng(badText);
    // Read after the last decode, so it covers the warning for the damaged text chunk as well as
    // the errors above.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(decoded) << decoded.ErrorMessage();
    EXPECT_EQ(decoded->Pixels, Pattern(16, 16).Pixels);
}

TEST(ImageTest, DecodeChecksLimitsBeforeAllocating) {
    const Bytes valid = EncodeOrFail(Pattern(16, 16));
    // Starts from the default limits and changes what the case is about, so the other limits in
    // the messages show their defaults of 8192.
    auto limits = [](auto change) {
        ImageLimits l;
        change(l);
        return l;
    };
    struct Case {
        std::string Name;
        Bytes Input;
        ImageLimits Limits;
        std::string Error;  // empty when the decode succeeds
    };
    // The valid file is 16x16, which is 256 pixels. Each limit is set one below the real value to
    // fail, and the last case sets them all to the exact values, which must pass.
    const Case cases[] = {
        // Decoding this would need 40 GB; it must fail from the header alone.
        {"huge header",
         HeaderOnlyPng(100000, 100000),
         {},
         "Cannot decode PNG: 100000x100000 is larger than the limit of 8192x8192"},
        {"width over", valid, limits([](ImageLimits& l) { l.MaxWidth = 15; }),
         "Cannot decode PNG: 16x16 is larger than the limit of 15x8192"},
        {"height over", valid, limits([](ImageLimits& l) { l.MaxHeight = 15; }),
         "Cannot decode PNG: 16x16 is larger than the limit of 8192x15"},
        {"pixels over", valid, limits([](ImageLimits& l) { l.MaxPixels = 255; }),
         "Cannot decode PNG: 16x16 is more than the limit of 255 pixels"},
        {"bytes over", valid, limits([&](ImageLimits& l) { l.MaxBytes = valid.size() - 1; }),
         fmt::format("Cannot decode PNG: {} bytes is more than the limit of {}", valid.size(),
                     valid.size() - 1)},
        {"all at the limit", valid, limits([&](ImageLimits& l) {
             l.MaxWidth = l.MaxHeight = 16;
             l.MaxPixels = 256;
             l.MaxBytes = valid.size();
         }),
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto decoded = DecodePng(c.Input, c.Limits);
        if (c.Error.empty()) {
            EXPECT_TRUE(decoded) << decoded.ErrorMessage();
        } else {
            ASSERT_FALSE(decoded);
            EXPECT_EQ(decoded.ErrorMessage(), c.Error);
        }
    }
}

TEST(ImageTest, ResizeKeepsSolidColoursAtEverySize) {
    // The last colour is fully transparent yet must keep 1, 2, 3, so resizing may not lose the
    // colour when the alpha weights add up to zero.
    const Rgba colours[] = {{10, 200, 30, 255}, {90, 80, 70, 128}, {1, 2, 3, 0}};
    // Some pairs grow along one axis and shrink along the other, as 3x3 to 200x2 does, and one
    // keeps its size.
    const std::array<int, 4> sizes[] = {
        {1, 1, 5, 3}, {4, 4, 4, 4}, {10, 10, 3, 7}, {100, 60, 7, 3}, {3, 3, 200, 2}, {257, 1, 2, 9},
    };
    for (const auto& colour : colours) {
        for (auto [fromW, fromH, toW, toH] : sizes) {
            SCOPED_TRACE(
                fmt::format("{}x{} -> {}x{}, alpha {}", fromW, fromH, toW, toH, colour[3]));
            Image resized = Resize(Image::Filled(fromW, fromH, colour), toW, toH);
            ASSERT_EQ(resized.Width, toW);
            ASSERT_EQ(resized.Height, toH);
            EXPECT_EQ(resized.Pixels, Image::Filled(toW, toH, colour).Pixels);
        }
    }
}

TEST(ImageTest, ResizeInterpolatesWhenEnlargingAndAveragesWhenShrinking) {
    // Makes an opaque grey image one pixel high, so the height stays 1 and only horizontal
    // resizing changes values.
    auto row = [](std::vector<std::uint8_t> greys) {
        Image image = Image::Filled(static_cast<int>(greys.size()), 1, {0, 0, 0, 255});
        for (std::size_t x = 0; x < greys.size(); ++x) {
            image.SetPixel(static_cast<int>(x), 0, {greys[x], greys[x], greys[x], 255});
        }
        return image;
    };
    struct Case {
        std::vector<std::uint8_t> From;
        int To;
        std::vector<std::uint8_t> Expected;
    };
    // Enlarging 2 to 4 puts output centres at -0.25, 0.25, 0.75 and 1.25 in source pixels. The
    // ends clamp to 0 and 255, and the middle ones give 63.75 and 191.25, rounded to 64 and 191.
    // Shrinking weights by covered area: for 3 to 2 the first output is (0 + 90 * 0.5) / 1.5 = 30,
    // and for 3 to 1 it is 345 / 3 = 115.
    const Case cases[] = {
        {{0, 255}, 4, {0, 64, 191, 255}},  // between pixel centres, edges clamped
        {{0, 0, 255, 255}, 2, {0, 255}},
        {{0, 90, 180}, 2, {30, 150}},  // output pixels cover one and a half source pixels
        {{0, 90, 255}, 1, {115}},
    };
    for (const auto& c : cases) {
        Image resized = Resize(row(c.From), c.To, 1);
        EXPECT_EQ(resized.Pixels, row(c.Expected).Pixels) << c.From.size() << " -> " << c.To;
    }
}

TEST(ImageTest, ResizeDoesNotLetTransparentPixelsTint) {
    Image image = Image::Filled(2, 1, {255, 0, 0, 255});
    image.SetPixel(1, 0, {0, 255, 0, 0});
    // Colours are weighted by alpha, so the transparent green adds nothing and red stays 255,
    // while a plain average would give about half red and half green. Alpha itself averages to
    // 127.5 and rounds to 128.
    EXPECT_EQ(Resize(image, 1, 1).PixelAt(0, 0), (Rgba{255, 0, 0, 128}));
}

TEST(ImageTest, ResizeToOrFromNothingIsEmpty) {
    EXPECT_TRUE(Resize(Image{}, 4, 4).IsEmpty());
    EXPECT_TRUE(Resize(Image::Filled(2, 2, {1, 2, 3, 4}), 0, 4).IsEmpty());
    // A negative size gives an empty image as well, instead of being turned into a huge unsigned
    // count.
    EXPECT_TRUE(Image::Filled(-1, 3, {1, 2, 3, 4}).IsEmpty());
}

}  // namespace
}  // namespace vellumbra::engine
