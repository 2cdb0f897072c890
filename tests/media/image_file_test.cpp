/*
 * Writes small image files into a temporary folder and loads them back with LoadImageFile,
 * checking the resulting size or the exact error. Loading passes through three stages that can
 * each refuse: reading the file, recognising its content and decoding it within the limits. The
 * error's prefix shows whether the reader or a later stage refused. Scaling to the longer-side
 * limit comes after decoding.
 */
#include "vellumbra/media/image_file.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_folder.hpp"
#include "test_jpeg.hpp"
#include "vellumbra/engine/files.hpp"

namespace vellumbra::media {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A failed encode is recorded as a test failure and gives empty bytes, so the value of a failed
// result is never read.
Bytes Png(const engine::Image& image) {
    auto encoded = engine::EncodePng(image);
    EXPECT_TRUE(encoded) << encoded.ErrorMessage();
    return encoded ? encoded.Value() : Bytes{};
}

class ImageFileTest : public ::testing::Test {
protected:
    std::filesystem::path Write(const std::string& name, const Bytes& bytes) {
        auto path = folder.Path() / name;
        EXPECT_TRUE(engine::WriteFileAtomic(path, bytes));
        return path;
    }

    vellumbra::testing::TempFolder folder{"vellumbra-image-file"};
};

TEST_F(ImageFileTest, ScalesTheLongerSideDownToTheLimitKeepingTheAspect) {
    const engine::Image small = testing::Gradient(300, 200);
    struct Case {
        std::string Name;
        Bytes Content;
        int MaxLongerSide;
        int Width, Height;
    };
    // The shorter side follows the same ratio: 4000x3000 at 1024 gives 3000 * 1024 / 4000 = 768.
    // For 3000x2 the height works out at about 0.68 and must come out as 1, never 0. An image at
    // or below the limit keeps its size, and a limit of 0 turns scaling off.
    const Case cases[] = {
        {"photo.jpg", testing::EncodeTestJpeg(testing::Gradient(4000, 3000), {80}), 1024, 1024,
         768},
        {"portrait.png", Png(engine::Image::Filled(600, 1000, {9, 8, 7, 255})), 500, 300, 500},
        {"strip.png", Png(engine::Image::Filled(3000, 2, {9, 8, 7, 255})), 1024, 1024, 1},
        {"small.png", Png(small), 1024, 300, 200},
        {"exactly.png", Png(engine::Image::Filled(1024, 10, {1, 2, 3, 4})), 1024, 1024, 10},
        {"no limit.png", Png(engine::Image::Filled(1500, 10, {1, 2, 3, 4})), 0, 1500, 10},
        // Told apart by content, not by name.
        {"jpeg-named.png", testing::EncodeTestJpeg(small), 1024, 300, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto loaded = LoadImageFile(Write(c.Name, c.Content), c.MaxLongerSide);
        ASSERT_TRUE(loaded) << loaded.ErrorMessage();
        EXPECT_EQ(loaded->Width, c.Width);
        EXPECT_EQ(loaded->Height, c.Height);
    }
    // Reads the file that the loop above wrote, this time with the default arguments. Equal pixels
    // show that an image within the limit is not resampled.
    auto untouched = LoadImageFile(folder.Path() / "small.png");
    ASSERT_TRUE(untouched);
    EXPECT_EQ(untouched->Pixels, small.Pixels);
}

TEST_F(ImageFileTest, RefusesWhatIsNotAnImageWithinTheLimits) {
    const Bytes jpeg = testing::EncodeTestJpeg(testing::Gradient(64, 64));
    engine::ImageLimits tight;
    tight.MaxBytes = 100;
    engine::ImageLimits narrow;
    // Only the width is narrowed. The height keeps its default, which is why the messages speak of
    // 32x8192.
    narrow.MaxWidth = 32;
    struct Case {
        std::string Name;
        Bytes Content;
        engine::ImageLimits Limits;
        std::string Reason;  // after "Cannot load '<path>': "
    };
    // The content decides here too: an empty file named .png is simply not an image. The cut JPEG
    // keeps its first 300 bytes, enough to be recognised, so its error comes from the decoder.
    const Case cases[] = {
        {"notes.txt", {'h', 'e', 'l', 'l', 'o', '\n'}, {}, "not a PNG or JPEG image"},
        {"empty.png", {}, {}, "not a PNG or JPEG image"},
        {"cut.jpg",
         Bytes(jpeg.begin(), jpeg.begin() + 300),
         {},
         "Cannot decode JPEG: Premature end of JPEG file"},
        {"wide.jpg", jpeg, narrow, "Cannot decode JPEG: 64x64 is larger than the limit of 32x8192"},
        {"wide.png", Png(engine::Image::Filled(64, 4, {1, 1, 1, 1})), narrow,
         "Cannot decode PNG: 64x4 is larger than the limit of 32x8192"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto path = Write(c.Name, c.Content);
        // The limits apply to the size stored in the file, before any scaling, so a width of 64
        // fails against 32 even though it is far below 1024.
        auto loaded = LoadImageFile(path, 1024, c.Limits);
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.ErrorMessage(), "Cannot load '" + path.string() + "': " + c.Reason);
    }
    // The file read stops at the byte limit: its error comes from the reader.
    const auto big = Write("big.jpg", jpeg);
    auto refused = LoadImageFile(big, 1024, tight);
    ASSERT_FALSE(refused);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The rest of the reader's message is left open.
    EXPECT_EQ(refused.ErrorMessage().rfind("Cannot read '" + big.string() + "': ", 0), 0u)
        << refused.ErrorMessage();
    auto missing = LoadImageFile(folder.Path() / "missing.jpg");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.ErrorMessage().find("missing.jpg"), std::string::npos)
        << missing.ErrorMessage();
}

}  // namespace
}  // namespace vellumbra::media
