/*
 * Exercises three layers of saving a picture: JPEG encoding, choosing the pictures folder from
 * user-dirs text, and writing into an album folder. The encoder is judged through DecodeJpeg, so
 * those checks need a working decoder as well. The saver tests share a fixture that points the
 * device's GallerySaver at a temporary folder before the test body runs. They then look at both
 * the returned GallerySaveResult and what really lies on disk.
 */
#include "vellumbra/media/gallery_saver.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/temp_folder.hpp"
#include "support/test_device.hpp"
#include "test_jpeg.hpp"
#include "vellumbra/engine/files.hpp"
#include "vellumbra/media/jpeg_decoder.hpp"
#include "vellumbra/media/jpeg_encoder.hpp"

namespace vellumbra::media {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::MaxDifference;

TEST(JpegEncoderTest, RoundTripsThroughTheDecoderKeepingSizeOrientationAndColour) {
    engine::Image image = testing::Gradient(64, 32);
    auto encoded = EncodeJpeg(image);
    ASSERT_TRUE(encoded) << encoded.ErrorMessage();
    auto decoded = DecodeJpeg(encoded.Value());
    ASSERT_TRUE(decoded) << decoded.ErrorMessage();
    EXPECT_EQ(decoded->Width, 64);
    EXPECT_EQ(decoded->Height, 32);
    EXPECT_LE(MaxDifference(image, decoded.Value()), 12) << "the top row stays on top";

    // No alpha in JPEG: transparent pixels come out as if over black.
    engine::Image clear = engine::Image::Filled(16, 16, {255, 255, 255, 0});
    // The pixels are white with alpha 0, so an encoder that merely dropped alpha would give 255
    // here. Blending over black gives 0, and the check at 4 leaves room for JPEG loss.
    auto dark = DecodeJpeg(EncodeJpeg(clear).Value());
    ASSERT_TRUE(dark);
    EXPECT_LE(dark->PixelAt(8, 8)[0], 4);
}

TEST(JpegEncoderTest, RefusesImagesWhosePixelsDoNotMatchTheirSize) {
    engine::Image broken = engine::Image::Filled(4, 4, {1, 2, 3, 255});
    // A 4x4 RGBA image needs 4 * 4 * 4 = 64 bytes. Cutting the buffer to 10 while Width and Height
    // stay 4 would let an unchecked encoder read past its end.
    broken.Pixels.resize(10);
    EXPECT_THAT(EncodeJpeg(broken).ErrorMessage(),
                ::testing::HasSubstr("10 bytes of pixels for a 4x4 image"));
    EXPECT_EQ(EncodeJpeg(engine::Image{}).ErrorMessage(), "Cannot encode JPEG: the image is empty");
}

TEST(PicturesFolderTest, ReadsTheUserDirsFileAndFallsBackToPictures) {
    const std::filesystem::path home = "/home/ann";
    struct Case {
        const char* UserDirs;
        const char* Expected;
    };
    // A later entry wins over an earlier one, and leading spaces are accepted. The fallback
    // home/Pictures is expected for a commented line, a relative path, a missing closing quote,
    // empty text and a value that is the home folder itself. "$HOMEWORK/x" guards against
    // replacing "$HOME" as a bare prefix, which would give "/home/annWORK/x".
    const Case cases[] = {
        {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n",
         "/home/ann/Bilder"},
        {"  XDG_PICTURES_DIR=\"/data/photos/\"", "/data/photos/"},
        {"# XDG_PICTURES_DIR=\"$HOME/Old\"\n", "/home/ann/Pictures"},
        {"XDG_PICTURES_DIR=\"$HOME/A\"\nXDG_PICTURES_DIR=\"$HOME/B\"\n", "/home/ann/B"},
        {"XDG_PICTURES_DIR=\"$HOME\"\n", "/home/ann/Pictures"},
        {"XDG_PICTURES_DIR=\"relative/dir\"\n", "/home/ann/Pictures"},
        {"XDG_PICTURES_DIR=\"$HOMEWORK/x\"\n", "/home/ann/Pictures"},
        {"XDG_PICTURES_DIR=\"$HOME/unterminated\n", "/home/ann/Pictures"},
        {"", "/home/ann/Pictures"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.UserDirs);
        // Path equality goes element by element, so the trailing slash in "/data/photos/" matters:
        // the result must keep it to match.
        EXPECT_EQ(PicturesFolderFromUserDirs(c.UserDirs, home), std::filesystem::path(c.Expected));
    }
}

class GallerySaverTest : public ::testing::Test {
protected:
    // The body runs after the members below are built, so both the device and the temporary folder
    // exist by now. Without this call the saves would not be directed into the temporary folder.
    GallerySaverTest() { gallery().SetPicturesFolder(pictures.Path()); }
    GallerySaver& gallery() { return device->Service<GallerySaver>(); }

    vellumbra::testing::TestDevice device{"gallery"};
    vellumbra::testing::TempFolder pictures{"vellumbra-pictures"};
    engine::Image image = testing::Gradient(8, 8);
};

TEST_F(GallerySaverTest, SavesIntoTheAlbumFolderByExtensionAndNeverOverAnExistingFile) {
    GallerySaveResult saved = gallery().SaveImageToAlbum(image, "Album", "a.jpg");
    ASSERT_TRUE(saved.IsSaved) << saved.Error;
    EXPECT_EQ(saved.Path, pictures.Path() / "Album" / "a.jpg");
    auto bytes = engine::ReadFile(saved.Path);
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(DecodeJpeg(bytes.Value()));

    // The second image differs in size and content from the first, so an overwrite would show up
    // in the byte comparison below.
    GallerySaveResult again =
        gallery().SaveImageToAlbum(engine::Image::Filled(2, 2, {0, 0, 0, 255}), "Album", "a.jpg");
    EXPECT_FALSE(again.IsSaved);
    EXPECT_TRUE(again.IsNameTaken);
    EXPECT_EQ(engine::ReadFile(saved.Path).Value(), bytes.Value()) << "the first file is kept";

    // The upper-case extension must still select PNG, and decoding the file as PNG proves that the
    // content follows the extension.
    GallerySaveResult png = gallery().SaveImageToAlbum(image, "Album", "b.PNG");
    ASSERT_TRUE(png.IsSaved) << png.Error;
    EXPECT_TRUE(engine::DecodePng(engine::ReadFile(png.Path).Value()));
    // Exactly a.jpg and b.PNG may remain. A temporary left by either save, or by the refused one,
    // would raise the count above 2.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(pictures.Path() / "Album"),
                            std::filesystem::directory_iterator()),
              2)
        << "no temporary is left behind";
}

TEST_F(GallerySaverTest, RefusesWithoutPermissionUnknownFormatsAndNamesThatAreNotPlain) {
    struct Case {
        const char* Album;
        const char* FileName;
        const char* Error;
    };
    // An album of ".." or a file name with "../" would lead out of the album folder, so both parts
    // must be plain names, and empty ones are refused too.
    const Case cases[] = {
        {"Album", "x.gif", "no image format for the extension '.gif'"},
        {"Album", "../x.jpg", "is not a plain file name"},
        {"..", "x.jpg", "is not a plain file name"},
        {"", "x.jpg", "is not a plain file name"},
        {"Album", "", "is not a plain file name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FileName);
        GallerySaveResult result = gallery().SaveImageToAlbum(image, c.Album, c.FileName);
        EXPECT_FALSE(result.IsSaved);
        // IsNameTaken is kept for a file that already exists, so a caller can tell that case from
        // other failures.
        EXPECT_FALSE(result.IsNameTaken);
        EXPECT_THAT(result.Error, ::testing::HasSubstr(c.Error));
    }
    gallery().SetPermission(GalleryPermission::Denied);
    GallerySaveResult denied = gallery().SaveImageToAlbum(image, "Album", "x.jpg");
    EXPECT_FALSE(denied.IsSaved);
    EXPECT_EQ(denied.Permission, GalleryPermission::Denied);
    EXPECT_EQ(GalleryPermissionName(denied.Permission), "Denied");
    // This covers the loop above as well: had a refused save into "Album" created its folder
    // before checking its arguments, the folder would still be here.
    EXPECT_FALSE(std::filesystem::exists(pictures.Path() / "Album"));
}

TEST_F(GallerySaverTest, AnAlbumThatCannotBeMadeFailsTheSave) {
    // The album's place is taken by a file: no folder can be made there.
    ASSERT_TRUE(
        engine::WriteFileAtomic(pictures.Path() / "Album", std::string_view("not a folder")));
    GallerySaveResult result = gallery().SaveImageToAlbum(image, "Album", "x.jpg");
    EXPECT_FALSE(result.IsSaved);
    // The name in the way is the album's and not the picture's, so the flag stays false and the
    // error text carries the reason.
    EXPECT_FALSE(result.IsNameTaken);
    EXPECT_THAT(result.Error, ::testing::HasSubstr("cannot create folder"));
}

}  // namespace
}  // namespace vellumbra::media
