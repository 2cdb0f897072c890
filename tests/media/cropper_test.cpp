/*
 * Checks how the cropper picks a selection, cuts and scales it, and reports the result. Open only
 * starts a crop; the callback runs while a later frame is stepped, so the tests call Open, step
 * the device and then look at what the callback recorded. Scripted selections and cancels are
 * queued before Open and used up one per crop, after which the default selection applies. The
 * tests use plain colours, so the colour of the result shows which part of the photo was taken.
 */
#include "vellumbra/media/cropper.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/test_device.hpp"

namespace vellumbra::media {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Rgba = std::array<std::uint8_t, 4>;
constexpr Rgba RED{255, 0, 0, 255};
constexpr Rgba BLUE{0, 0, 255, 255};
constexpr const char* CROP_REFUSED = "Cropper refused: another image is still being cropped";

// Equal aspect bounds of 1 leave only squares to choose from, and the result is scaled to forced x
// forced pixels.
CropSettings Square(int forced = 256) {
    CropSettings settings;
    settings.MinAspect = 1.0f;
    settings.MaxAspect = 1.0f;
    settings.ForcedWidth = forced;
    settings.ForcedHeight = forced;
    return settings;
}

// Blue where the centred square of a landscape image is, red beside it.
engine::Image BlueCentre(int width, int height) {
    engine::Image image = engine::Image::Filled(width, height, RED);
    // For 1024 x 768 the blue columns run from 128 up to, but not including, 896. The width has to
    // be at least the height, or left would be negative.
    const int left = (width - height) / 2;
    for (int y = 0; y < height; ++y) {
        for (int x = left; x < left + height; ++x) {
            image.SetPixel(x, y, BLUE);
        }
    }
    return image;
}

TEST(CropperSelectionTest, IsTheLargestCentredOneTheAspectBoundsAllow) {
    CropSettings free;
    CropSettings wide;
    wide.MinAspect = 2.0f;
    wide.MaxAspect = 2.0f;
    CropSettings upToSquare;
    upToSquare.MaxAspect = 1.0f;
    struct Case {
        int Width, Height;
        CropSettings Settings;
        CropRect Expected;
    };
    // An odd remainder rounds down: 5 x 3 leaves 2 columns and starts at 1, 1 x 9 leaves 8 rows
    // and starts at 4. At aspect 2, a 100 x 100 image is limited by its width and gives 100 x 50,
    // while 300 x 100 is limited by its height and gives 200 x 100. With only an upper bound of 1,
    // 100 x 300 already fits and stays whole. An image without width gives an empty selection at
    // the origin.
    const Case cases[] = {
        {1024, 768, Square(), {128, 0, 768, 768}},
        {768, 1024, Square(), {0, 128, 768, 768}},
        {5, 3, Square(), {1, 0, 3, 3}},
        {7, 7, Square(), {0, 0, 7, 7}},
        {1, 9, Square(), {0, 4, 1, 1}},
        {640, 480, free, {0, 0, 640, 480}},
        {100, 100, wide, {0, 25, 100, 50}},
        {300, 100, wide, {50, 0, 200, 100}},
        {100, 300, upToSquare, {0, 0, 100, 300}},
        {0, 10, Square(), {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const CropRect got = Cropper::DefaultSelection(c.Width, c.Height, c.Settings);
        EXPECT_EQ(got, c.Expected) << c.Width << "x" << c.Height << " gave " << got.X << ","
                                   << got.Y << " " << got.Width << "x" << got.Height;
    }
}

class CropperTest : public ::testing::Test {
protected:
    // A callback that writes "label:ok WxH@frame" or "label:failed@frame" and
    // keeps the images.
    CropCallback Record(std::string label) {
        // The label is captured by value because the callback runs after Record has returned. The
        // frame number is read when the callback runs, so it shows the frame of delivery and not
        // that of Open.
        return [this, label](bool success, const engine::Image& original,
                             const engine::Image& cropped) {
            record.push_back(fmt::format(
                "{}:{}@{}", label,
                success ? fmt::format("ok {}x{}", cropped.Width, cropped.Height) : "failed",
                device->GetClock().FrameCount()));
            originals.push_back(original);
            crops.push_back(cropped);
        };
    }

    vellumbra::testing::TestDevice device{"cropper"};
    Cropper& cropper = device->Service<Cropper>();
    engine::LogCapture log{device->GetLog()};
    std::vector<std::string> record;
    // Entries with the same index in record, originals and crops come from the same callback, in
    // order of delivery.
    std::vector<engine::Image> originals;
    std::vector<engine::Image> crops;
};

TEST_F(CropperTest, HeadlessCropIsTheCentredSquareAtTheForcedSizeInTheNextFrame) {
    const engine::Image photo = BlueCentre(1024, 768);
    cropper.Open(photo, Square(), Record("crop"));
    EXPECT_TRUE(cropper.IsOpen());
    EXPECT_THAT(record, IsEmpty());
    device->StepFrame();
    EXPECT_FALSE(cropper.IsOpen());
    ASSERT_THAT(record, ElementsAre("crop:ok 256x256@1"));
    EXPECT_EQ(originals[0].Pixels, photo.Pixels);
    // The 768 x 768 selection covers exactly the blue part, so a single red pixel would mean that
    // it was off centre or too large.
    EXPECT_EQ(crops[0].Pixels, engine::Image::Filled(256, 256, BLUE).Pixels);
    EXPECT_EQ(cropper.LastSettings().ForcedWidth, 256);
    EXPECT_THAT(log.Texts(), IsEmpty());
}

TEST_F(CropperTest, ScriptedSelectionsAndCancelsAreUsedInOrder) {
    engine::Image photo = BlueCentre(400, 200);
    // One green pixel in the corner: the 1 x 1 selection below has to grow into 256 x 256 of pure
    // green.
    photo.SetPixel(0, 0, {0, 255, 0, 255});
    cropper.QueueSelection({0, 0, 1, 1});
    cropper.QueueCancel();
    cropper.QueueSelection({390, 190, 50, 50});  // clamped to 10x10 at the corner
    // Three answers are queued for four crops, so the last one falls back to the centred square.
    // The clamped corner is red because blue only covers columns 100 to 299.
    for (const char* label : {"corner", "cancel", "clamped", "default"}) {
        cropper.Open(photo, Square(), Record(label));
        device->StepFrame();
    }
    EXPECT_THAT(record, ElementsAre("corner:ok 256x256@1", "cancel:failed@2",
                                    "clamped:ok 256x256@3", "default:ok 256x256@4"));
    EXPECT_EQ(crops[0].Pixels, engine::Image::Filled(256, 256, {0, 255, 0, 255}).Pixels);
    // A cancelled crop still hands over the original, together with an empty image as the crop.
    EXPECT_TRUE(crops[1].IsEmpty());
    EXPECT_EQ(originals[1].Pixels, photo.Pixels);
    EXPECT_EQ(crops[2].Pixels, engine::Image::Filled(256, 256, RED).Pixels);
    EXPECT_EQ(crops[3].Pixels, engine::Image::Filled(256, 256, BLUE).Pixels);
}

TEST_F(CropperTest, WithoutAForcedSizeTheCropKeepsTheSelectionsPixels) {
    CropSettings settings;
    settings.ForcedWidth = 256;  // only one side given: no forced size
    engine::Image photo = BlueCentre(6, 4);
    // In a 6 x 4 image the blue square starts at column (6 - 4) / 2 = 1, so this selection matches
    // it exactly.
    cropper.QueueSelection({1, 0, 4, 4});
    cropper.Open(photo, settings, Record("free"));
    device->StepFrame();
    ASSERT_THAT(record, ElementsAre("free:ok 4x4@1"));
    EXPECT_EQ(crops[0].PixelAt(0, 0), BLUE);
    EXPECT_EQ(crops[0].PixelAt(3, 3), BLUE);
}

TEST_F(CropperTest, ASecondOpenWhileOpenIsRefusedAndTheFirstGoesOn) {
    cropper.Open(BlueCentre(40, 20), Square(), Record("first"));
    cropper.Open(BlueCentre(30, 10), Square(), Record("second"));
    EXPECT_TRUE(log.ContainsAt(engine::LogLevel::Warning, CROP_REFUSED));
    EXPECT_THAT(record, IsEmpty());
    device->StepFrame();
    // The refusal is also delivered in the next frame, not from inside Open, and it comes before
    // the first crop's result. Index 0 therefore holds the second image, 30 pixels wide.
    EXPECT_THAT(record, ElementsAre("second:failed@1", "first:ok 256x256@1"));
    EXPECT_EQ(originals[0].Width, 30);
    EXPECT_TRUE(crops[0].IsEmpty());
}

TEST_F(CropperTest, ACallbackMayOpenAgainAndAnEmptyImageFails) {
    cropper.Open(BlueCentre(40, 20), Square(),
                 [&](bool, const engine::Image&, const engine::Image&) {
                     // The cropper is already closed when it calls back, so opening again from
                     // here is not refused. This callback runs in frame 1 and the nested crop
                     // fails in frame 2; the third frame shows that nothing is reported twice.
                     EXPECT_FALSE(cropper.IsOpen());
                     cropper.Open(engine::Image{}, Square(), Record("empty"));
                 });
    device->StepFrames(3);
    EXPECT_THAT(record, ElementsAre("empty:failed@2"));
    EXPECT_THAT(log.Texts(),
                ElementsAre("Cropper: the selection holds no pixels; nothing was cropped"));
}

}  // namespace
}  // namespace vellumbra::media
