/*
 * Drives a profile picture button through tap, gallery pick, crop and save on a test device, then
 * checks the shared player record, the on-screen image, the file on disk and the log. Tests queue
 * the picker's answer before the tap, since a click only opens the pick and nothing is answered
 * until a frame is stepped. One frame answers the pick and opens the cropper; the next finishes
 * the crop. The fixture rebuilds the record and scene for each test, and the picker, cropper and
 * log it exposes all belong to the one device.
 */
#include "players/profile_picture_button.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "session/player_data.hpp"
#include "support/temp_folder.hpp"
#include "support/test_device.hpp"

namespace vellumbra {
namespace {

using engine::Handle;
using engine::Image;
using engine::LogLevel;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

using Rgba = std::array<std::uint8_t, 4>;
// Both colours are opaque and far apart, so a crop that takes in any of the surroundings shows up
// in an exact pixel comparison.
constexpr Rgba RED{255, 0, 0, 255};
constexpr Rgba BLUE{0, 0, 255, 255};
// Both texts are prefixes: the logged line goes on with the size or the reason, so they are
// matched at the start of a line.
constexpr const char* SAVED = "Saved cropped image with dimensions: ";
constexpr const char* SAVE_FAILED = "Could not save the profile picture: ";

// A landscape photo, blue where its centred square is and red beside it.
Image Photo(int width, int height) {
    Image image = Image::Filled(width, height, RED);
    // Width must be at least height, or the offset turns negative. For 40x30 it is 5, giving blue
    // columns 5 to 34 with five red ones on each side.
    const int left = (width - height) / 2;
    for (int y = 0; y < height; ++y) {
        // Rows are packed with four bytes per pixel. In a 40x30 photo, row 1 starts its blue at
        // byte (40 + 5) * 4 = 180.
        std::uint8_t* row = image.Pixels.data() + (static_cast<std::size_t>(y) * width + left) * 4;
        for (int x = 0; x < height; ++x) {
            std::copy(BLUE.begin(), BLUE.end(), row + static_cast<std::size_t>(x) * 4);
        }
    }
    return image;
}

// A failed read gives an empty vector instead of stopping the test, so the caller's own decode
// check or comparison has to report it.
std::vector<std::uint8_t> Bytes(const std::filesystem::path& path) {
    engine::Result<std::vector<std::uint8_t>> bytes = engine::ReadFile(path);
    return bytes ? bytes.Value() : std::vector<std::uint8_t>{};
}

// The lobby's picture button over a record that holds the default picture, as
// the entry screen leaves it when no picture was saved; the gallery's files
// live in a folder of their own.
class ProfilePictureButtonTest : public ::testing::Test {
protected:
    // Also called by hand in the last test to get a fresh button after the old one was destroyed.
    // It resets the record and replaces the three handles, but leaves the files, the log and
    // earlier scene objects as they are.
    void SetUp() override {
        PlayerData::Shared& record = PlayerData::Of(*device);
        record.ProfilePicture = defaultPicture;
        record.HasProfilePicture = false;

        engine::World& world = device->GetWorld();
        engine::BuildScope build(world);
        Handle<engine::SceneObject> view = world.CreateObject("PictureView");
        display = view->AddComponent<engine::ImageElement>(defaultPicture);
        Handle<engine::SceneObject> object = world.CreateObject("ProfilePictureButton");
        button = object->AddComponent<engine::Button>();
        picture = object->AddComponent<ProfilePictureButton>();
        picture->displayImage = display;
    }

    std::string GalleryFile(const char* name, const Image& image) {
        const std::filesystem::path path = gallery.Path() / name;
        engine::Result<std::vector<std::uint8_t>> png = engine::EncodePng(image);
        // The ASSERT macros return without a value and so can't be used in a function that returns
        // a string.
        EXPECT_TRUE(png.IsOk());
        EXPECT_TRUE(engine::WriteFileAtomic(path, png.Value()).IsOk());
        return path.string();
    }

    // Taps the button and runs frames until the pick and the crop are over.
    void TapAndFinish() {
        button->Click();
        // The pick and the crop overlap within a frame, so there is no idle gap between them to
        // end the loop early. The limit of ten frames keeps a stuck flow from hanging the test;
        // the caller's checks fail instead.
        for (int frame = 0; frame < 10 && (picker.IsPicking() || picture->IsCropping()); ++frame) {
            device->StepFrame();
        }
    }

    std::vector<std::string> LinesStartingWith(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const std::string& text : log.Texts()) {
            // Searching backwards from position 0 can only match at the very start, which makes
            // this a prefix test that doesn't scan the whole line.
            if (text.rfind(prefix, 0) == 0) {
                found.push_back(text);
            }
        }
        return found;
    }

    // Must stay declared before the log, picker and cropper, because members are initialised in
    // this order and those three are taken from the device.
    testing::TestDevice device{"picture"};
    testing::TempFolder gallery{"vellumbra-gallery"};
    engine::LogCapture log{device->GetLog()};
    media::GalleryPicker& picker = device->Service<media::GalleryPicker>();
    media::Cropper& cropper = device->Service<media::Cropper>();
    std::shared_ptr<const Image> defaultPicture =
        std::make_shared<const Image>(Image::Filled(4, 4, {200, 200, 200, 255}));
    Handle<engine::ImageElement> display;
    Handle<engine::Button> button;
    Handle<ProfilePictureButton> picture;
};

TEST_F(ProfilePictureButtonTest, A4000x3000PhotoLoadsAt1024x768AndSavesA256SquareFromDefault) {
    picker.QueueAnswer(GalleryFile("photo.png", Photo(4000, 3000)));
    ASSERT_TRUE(button->Click());
    EXPECT_TRUE(picker.IsPicking());
    EXPECT_EQ(picker.LastTitle(), "");
    EXPECT_EQ(picker.LastMimeFilter(), "image/*");

    // The pick is answered in this frame and the cropper opens at its end.
    device->StepFrame();
    EXPECT_TRUE(cropper.IsOpen());
    // The longer side is brought down to 1024, a factor of 0.256, and 3000 * 0.256 gives 768, so
    // the proportions are kept.
    EXPECT_EQ(picture->pickedImage.Width, 1024);
    EXPECT_EQ(picture->pickedImage.Height, 768);
    const media::CropSettings& settings = cropper.LastSettings();
    EXPECT_FALSE(settings.Oval);
    EXPECT_TRUE(settings.AutoZoom);
    EXPECT_EQ(settings.BackdropAlpha, 0.0f);
    EXPECT_TRUE(settings.Readable);
    // Equal lower and upper limits leave a square as the only possible selection.
    EXPECT_EQ(settings.MinAspect, 1.0f);
    EXPECT_EQ(settings.MaxAspect, 1.0f);
    EXPECT_EQ(settings.ForcedWidth, 256);
    EXPECT_EQ(settings.ForcedHeight, 256);

    device->StepFrame();
    EXPECT_FALSE(picture->IsCropping());
    // The centred square of the 1024x768 image starts at x = (1024 - 768) / 2 = 128, and the
    // photo's blue starts at 500 * 0.256 = 128 as well. A crop that is off centre would bring in
    // red.
    const Image expected = Image::Filled(256, 256, BLUE);
    const PlayerData::Shared& record = PlayerData::Of(*device);
    EXPECT_TRUE(record.HasProfilePicture);
    ASSERT_TRUE(record.ProfilePicture);
    EXPECT_EQ(record.ProfilePicture->Pixels, expected.Pixels);
    EXPECT_EQ(display->Picture, record.ProfilePicture);
    EXPECT_TRUE(picture->pickedImage.IsEmpty());

    EXPECT_EQ(picture->ProfilePicPath(), (device.DataFolder() / "profilepic.png").string());
    engine::Result<Image> saved = engine::DecodePng(Bytes(picture->ProfilePicPath()));
    ASSERT_TRUE(saved.IsOk()) << saved.ErrorMessage();
    EXPECT_EQ(saved->Width, 256);
    EXPECT_EQ(saved->Height, 256);
    EXPECT_EQ(saved->Pixels, expected.Pixels);
    // Exactly one line is expected, and it names a single side of the square.
    EXPECT_THAT(LinesStartingWith(SAVED), ::testing::ElementsAre(std::string(SAVED) + "256"));
    EXPECT_THAT(log.Lines(), ::testing::Each(::testing::Field(&engine::LogCapture::Line::Level,
                                                              LogLevel::Info)));
}

TEST_F(ProfilePictureButtonTest, OvalSelectionIsOnlyTheCroppersLook) {
    picture->_isOval = true;
    picker.QueueAnswer(GalleryFile("portrait.png", Image::Filled(300, 500, BLUE)));
    TapAndFinish();
    EXPECT_TRUE(cropper.LastSettings().Oval);
    engine::Result<Image> saved = engine::DecodePng(Bytes(picture->ProfilePicPath()));
    ASSERT_TRUE(saved.IsOk()) << saved.ErrorMessage();
    // The corners are blue too, so the oval cuts nothing out of the saved square.
    EXPECT_EQ(saved->Pixels, Image::Filled(256, 256, BLUE).Pixels);
}

TEST_F(ProfilePictureButtonTest, CancelOrAnUnreadablePickChangesNothing) {
    // Not a picture at all, just bytes to recognise: they are only compared, to show that the
    // earlier file was left alone.
    const std::vector<std::uint8_t> earlier = {1, 2, 3};
    ASSERT_TRUE(engine::WriteFileAtomic(device.DataFolder() / "profilepic.png", earlier).IsOk());
    const std::string photo = GalleryFile("photo.png", Photo(40, 30));
    const std::string notAnImage = (gallery.Path() / "notes.png").string();
    ASSERT_TRUE(engine::WriteFileAtomic(notAnImage, std::string_view("not a picture")).IsOk());

    struct Case {
        const char* Name;
        // No value stands for a player who closes the gallery without choosing.
        std::optional<std::string> Pick;
        bool CancelCrop;
        const char* Error;  // the start of the one error line, if any
    };
    const Case cases[] = {
        {"picker cancelled", std::nullopt, false, nullptr},
        {"cropper cancelled", photo, true, nullptr},
        {"not an image", notAnImage, false, "Could not load the picked image: Cannot load '"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The checks below count every line in the log, so lines from the previous case have to go
        // first.
        log.Clear();
        picker.QueueAnswer(c.Pick);
        if (c.CancelCrop) {
            cropper.QueueCancel();
        }
        TapAndFinish();
        EXPECT_FALSE(picture->IsCropping());
        EXPECT_TRUE(picture->pickedImage.IsEmpty());
        // Shared pointers compare by address, so this asks for the very same image object, not
        // merely an equal one.
        EXPECT_EQ(PlayerData::Of(*device).ProfilePicture, defaultPicture);
        EXPECT_FALSE(PlayerData::Of(*device).HasProfilePicture);
        EXPECT_EQ(display->Picture, defaultPicture);
        EXPECT_EQ(Bytes(device.DataFolder() / "profilepic.png"), earlier);
        EXPECT_THAT(LinesStartingWith(SAVED), IsEmpty());
        if (c.Error != nullptr) {
            // Has to stop the test on failure, since the lines below index the first entry.
            ASSERT_EQ(log.Lines().size(), 1u);
            EXPECT_EQ(log.Lines()[0].Level, LogLevel::Error);
            EXPECT_THAT(log.Lines()[0].Text, StartsWith(c.Error));
            EXPECT_THAT(log.Lines()[0].Text, HasSubstr("not a PNG or JPEG image"));
        } else {
            // Cancelling is not an error and leaves no trace in the log at any level.
            EXPECT_THAT(log.Texts(), IsEmpty());
        }
    }
    // The button still works after all that.
    picker.QueueAnswer(photo);
    TapAndFinish();
    EXPECT_TRUE(PlayerData::Of(*device).HasProfilePicture);
}

TEST_F(ProfilePictureButtonTest, FailedWriteLogsAnErrorAndNoSavedLine) {
    // A folder where the file should go: renaming the new file over it fails.
    std::filesystem::create_directory(device.DataFolder() / "profilepic.png");
    picker.QueueAnswer(GalleryFile("photo.png", Photo(40, 30)));
    TapAndFinish();
    EXPECT_THAT(LinesStartingWith(SAVED), IsEmpty());
    const std::vector<std::string> failures = LinesStartingWith(SAVE_FAILED);
    ASSERT_EQ(failures.size(), 1u);
    // The prefix search looks at text alone, so the level needs a check of its own.
    EXPECT_TRUE(log.ContainsAt(LogLevel::Error, failures[0]));
    EXPECT_THAT(failures[0], HasSubstr("profilepic.png"));
    EXPECT_THAT(failures[0], HasSubstr("the file is unchanged"));
    EXPECT_TRUE(std::filesystem::is_directory(device.DataFolder() / "profilepic.png"));
    // The picture is still this run's: only later runs go without it.
    EXPECT_TRUE(PlayerData::Of(*device).HasProfilePicture);
    EXPECT_EQ(display->Picture, PlayerData::Of(*device).ProfilePicture);
}

TEST_F(ProfilePictureButtonTest, TapsWhileAPickOrACropIsUnderWayDoNothing) {
    const std::string photo = GalleryFile("photo.png", Photo(40, 30));
    picker.QueueAnswer(photo);
    // The spare answer is what a wrongly started second pick would use up, so the queue count
    // reveals one.
    picker.QueueAnswer(photo);
    button->Click();
    button->Click();  // while the pick is open
    EXPECT_EQ(picker.QueuedAnswerCount(), 2u);
    device->StepFrame();
    ASSERT_TRUE(cropper.IsOpen());
    EXPECT_EQ(picker.QueuedAnswerCount(), 1u);
    button->Click();  // while the cropper is open
    // Red, unlike the photo's centre, so the final pixel check tells which of the two crops went
    // through.
    picture->Crop(Image::Filled(8, 8, RED));
    EXPECT_FALSE(picker.IsPicking());
    // Runs a fixed number of frames, more than one pick and crop need, to give a stray second
    // round time to show itself.
    for (int frame = 0; frame < 4; ++frame) {
        device->StepFrame();
    }
    EXPECT_EQ(picker.QueuedAnswerCount(), 1u);
    EXPECT_FALSE(cropper.IsOpen());
    EXPECT_THAT(LinesStartingWith(SAVED), ::testing::ElementsAre(std::string(SAVED) + "256"));
    // Neither the picker nor the cropper had to refuse anything.
    EXPECT_THAT(log.Lines(), ::testing::Each(::testing::Field(&engine::LogCapture::Line::Level,
                                                              LogLevel::Info)));
    EXPECT_EQ(PlayerData::Of(*device).ProfilePicture->Pixels, Image::Filled(256, 256, BLUE).Pixels);
}

TEST_F(ProfilePictureButtonTest, ACropWhoseButtonIsHiddenBeforeTheCropperOpensIsDropped) {
    picture->Crop(Photo(40, 30));
    EXPECT_TRUE(picture->IsCropping());
    // Crop has only asked for the cropper, which opens at the end of a frame, so hiding the button
    // here falls between the two.
    picture->Object().SetActive(false);
    EXPECT_FALSE(picture->IsCropping());
    device->StepFrame();
    EXPECT_FALSE(cropper.IsOpen());
    picture->Object().SetActive(true);
    picker.QueueAnswer(GalleryFile("photo.png", Photo(40, 30)));
    TapAndFinish();
    EXPECT_TRUE(PlayerData::Of(*device).HasProfilePicture);
}

TEST_F(ProfilePictureButtonTest, AnswersThatArriveAfterTheLobbyIsGoneAreDropped) {
    const std::string photo = GalleryFile("photo.png", Photo(40, 30));
    struct Case {
        const char* Name;
        int FramesBeforeLeaving;  // 0: the pick is open, 1: the cropper is open
    };
    for (const Case c : {Case{"pick open", 0}, Case{"cropper open", 1}}) {
        SCOPED_TRACE(c.Name);
        // The fixture has already run this once, so the first pass has an extra button in the
        // scene that is never tapped.
        SetUp();
        picker.QueueAnswer(photo);
        button->Click();
        device->StepFrames(c.FramesBeforeLeaving);
        EXPECT_EQ(cropper.IsOpen(), c.FramesBeforeLeaving == 1);
        // The picker or cropper still owes an answer at this point, and it arrives in the frames
        // below with no button left to take it.
        picture->Object().Destroy();
        device->StepFrames(3);
        EXPECT_FALSE(picker.IsPicking());
        EXPECT_FALSE(cropper.IsOpen());
        EXPECT_EQ(PlayerData::Of(*device).ProfilePicture, defaultPicture);
        EXPECT_FALSE(engine::FileExists(device.DataFolder() / "profilepic.png"));
        EXPECT_THAT(LinesStartingWith(SAVED), IsEmpty());
    }
}

}  // namespace
}  // namespace vellumbra
