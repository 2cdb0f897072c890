/*
 * Runs the Screenshot component on a simulated device and checks what it leaves behind: files, the
 * stored number, log lines and the opacity of two groups. ScreenshotScene stands in for the app,
 * and its pixel provider plays the renderer, painting the groups' opacities into the picture so
 * that the state at the grab can be read from recorded values or saved pixels. A test builds a
 * scene, changes settings or services if it needs to, calls Take() and then looks at the results.
 * Restart() builds the scene anew on the same data folder, which shows what outlives a run.
 */
#include "telemetry/screenshot.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/gallery.hpp"
#include "support/temp_folder.hpp"
#include "support/test_device.hpp"

namespace vellumbra {
namespace {

using engine::LogCapture;

constexpr int WIDTH = 32;
// Not a multiple of eight: 18 rows are two JPEG blocks and two rows over, so the size check after
// loading also shows that the padding is cut off.
constexpr int HEIGHT = 18;

// What the renderer drew, as far as a test can tell: the interface's and the
// watermark's opacity at the moment of the grab, in red and green, below a
// white band (one JPEG block high) that shows which way up the rows go.
engine::Image DrawnFrame(float mainOpacity, float watermarkOpacity, std::uint8_t blue) {
    // The casts truncate: opacities 0 and 1 give exactly 0 and 255, so a hidden interface under a
    // full watermark is {0, 255, blue}.
    engine::Image frame =
        engine::Image::Filled(WIDTH, HEIGHT,
                              {static_cast<std::uint8_t>(mainOpacity * 255),
                               static_cast<std::uint8_t>(watermarkOpacity * 255), blue, 255});
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            frame.SetPixel(x, y, {255, 255, 255, 255});
        }
    }
    return frame;
}

// A screenshot button's object with its sound, and the two groups it
// switches, on one device whose gallery writes to a shared pictures folder.
class ScreenshotScene {
public:
    // Build() reads the three private fields, so it runs in the body, after the initialisers have
    // set them.
    ScreenshotScene(const std::filesystem::path& pictures, std::string name = "shots",
                    engine::DeviceProfile profile = {}, bool withGroups = true,
                    std::uint8_t blue = 0)
        : device(std::move(name), profile),
          _pictures(pictures),
          _withGroups(withGroups),
          _blue(blue) {
        Build();
    }

    // A restart of the app: same data folder, new device and scene.
    void Restart() {
        // The capture must go before the log it listens to.
        log.reset();
        device.Restart();
        Build();
    }

    // The tests look at the results right after this single frame, so the grab, the save and the
    // return of the groups must all be done by then.
    void Take() {
        screenshot->TakeScreenshot();
        device->StepFrame();
    }
    std::filesystem::path AlbumFile(int number) const {
        return _pictures / Screenshot::ALBUM /
               ("Vellumbra_Screenshot_" + std::to_string(number) + ".jpg");
    }

    testing::TestDevice device;
    // Declared after the device and so destroyed before it, the same order that Restart() keeps by
    // hand.
    std::unique_ptr<LogCapture> log;
    engine::Handle<Screenshot> screenshot;
    engine::Handle<engine::OpacityGroup> mainUI;
    engine::Handle<engine::OpacityGroup> watermarkUI;
    engine::Handle<engine::AudioSource> sound;
    // Restart() does not clear this, so grabs from before and after it would stand in one list.
    std::vector<std::pair<float, float>> grabbed;  // (interface, watermark) opacity at each grab

private:
    void Build() {
        log = std::make_unique<LogCapture>(device->GetLog());
        device->Service<media::GallerySaver>().SetPicturesFolder(_pictures);
        device->Service<engine::Screen>().SetSize(WIDTH, HEIGHT);
        // The handles are read at each grab, not here, so the provider can be set before the
        // groups exist. It holds this scene's address, so the scene must stay where it is while
        // the provider is in use.
        device->Service<engine::ScreenCapture>().SetPixelProvider([this] {
            // Without groups the frame counts as interface shown and watermark hidden.
            float main = mainUI ? mainUI->Opacity : 1.0f;
            float watermark = watermarkUI ? watermarkUI->Opacity : 0.0f;
            grabbed.emplace_back(main, watermark);
            return engine::Result<engine::Image>(DrawnFrame(main, watermark, _blue));
        });
        engine::World& world = device->GetWorld();
        // Stays open to the end of the method, so the group handles given to the screenshot below
        // are set before it closes.
        engine::BuildScope build(world);
        if (_withGroups) {
            // Both groups start at 0.5, which is neither shown nor hidden, so a 1 or 0 seen before
            // the first screenshot must have been set since then.
            mainUI =
                world.CreateObject("Main UI")->AddComponent<engine::OpacityGroup>(0.5f, true, true);
            watermarkUI = world.CreateObject("Watermark")
                              ->AddComponent<engine::OpacityGroup>(0.5f, true, true);
        }
        auto object = world.CreateObject("Screenshot Button");
        sound = object->AddComponent<engine::AudioSource>();
        auto clip = std::make_shared<engine::AudioClip>();
        // The clip must outlast the frame that Take() steps, because a test checks after it that
        // the sound is still playing.
        clip->Samples.assign(4800, 0.5f);
        sound->Clip = clip;
        screenshot = object->AddComponent<Screenshot>();
        // In a scene without groups both handles are empty, and the component has to cope with
        // that.
        screenshot->mainUI = mainUI;
        screenshot->watermarkUI = watermarkUI;
    }

    std::filesystem::path _pictures;
    bool _withGroups;
    // Tells the pictures of two scenes apart, whose frames would otherwise be the same.
    std::uint8_t _blue;
};

class ScreenshotTest : public ::testing::Test {
protected:
    // GoogleTest makes a new fixture for each test, so every test starts with its own folder, and
    // that folder outlives the scenes in the test's body.
    testing::TempFolder pictures{"vellumbra-pictures"};
};

TEST_F(ScreenshotTest, TheFirstScreenshotOfAFreshInstallIsNumberZeroAndTheNextRunContinues) {
    ScreenshotScene scene(pictures.Path());
    // The fallback of -1 tells a stored 0 from a missing key.
    EXPECT_EQ(scene.device->GetSettings().GetInt(Screenshot::NUMBER_KEY, -1), 0)
        << "stored as 0 when missing";
    std::vector<std::string> saved;
    scene.screenshot->Saved.Subscribe([&saved](const std::string& file) { saved.push_back(file); });
    scene.Take();
    EXPECT_EQ(saved, std::vector<std::string>{"Vellumbra_Screenshot_0.jpg"})
        << "the notice's file name";
    ASSERT_TRUE(std::filesystem::exists(scene.AlbumFile(0)));
    // The setting holds the next number to use, not the last one used: after file 0 it is 1.
    EXPECT_EQ(scene.device->GetSettings().GetInt(Screenshot::NUMBER_KEY), 1);
    EXPECT_TRUE(scene.log->Contains("Android - Attempted Screenshot with permission: Granted"));
    EXPECT_TRUE(scene.log->Contains("Media save result: True " + scene.AlbumFile(0).string()));

    // The component is a new one after this, so its number 1 must come from what the first run
    // stored.
    scene.Restart();
    EXPECT_EQ(scene.screenshot->CurrentScreenshotNumber(), 1);
    scene.Take();
    EXPECT_TRUE(std::filesystem::exists(scene.AlbumFile(1)));
    EXPECT_EQ(scene.device->GetSettings().GetInt(Screenshot::NUMBER_KEY), 2);
}

TEST_F(ScreenshotTest, TheGrabShowsTheWatermarkWithoutTheInterfaceAndBothComeBackAfterIt) {
    ScreenshotScene scene(pictures.Path());
    EXPECT_EQ(scene.mainUI->Opacity, 1.0f);
    EXPECT_EQ(scene.watermarkUI->Opacity, 0.0f);
    EXPECT_FALSE(scene.watermarkUI->Interactable);
    EXPECT_FALSE(scene.watermarkUI->BlocksInput);

    scene.Take();
    ASSERT_EQ(scene.grabbed.size(), 1u);
    // Interface hidden and watermark full at the grab; the checks after it show both back at their
    // resting values.
    EXPECT_EQ(scene.grabbed[0], std::make_pair(0.0f, 1.0f));
    EXPECT_EQ(scene.mainUI->Opacity, 1.0f);
    EXPECT_EQ(scene.watermarkUI->Opacity, 0.0f);
    EXPECT_TRUE(scene.sound->IsPlaying());

    auto saved = media::LoadImageFile(scene.AlbumFile(0), 0);
    ASSERT_TRUE(saved) << saved.ErrorMessage();
    EXPECT_EQ(saved->Width, WIDTH);
    EXPECT_EQ(saved->Height, HEIGHT);
    // Channel 2 is blue, which is 0 outside the white band in this scene. In a flipped picture row
    // 2 would hold row 15 (18 - 1 - 2) and fail here.
    EXPECT_GE(saved->PixelAt(WIDTH / 2, 2)[2], 235) << "the top rows stay on top";
    // Row 15 lies below the band, where {0, 255, 0} was drawn; the margins of 20 allow for JPEG
    // loss.
    auto middle = saved->PixelAt(WIDTH / 2, HEIGHT - 3);
    EXPECT_LE(middle[0], 20);
    EXPECT_GE(middle[1], 235);
}

TEST_F(ScreenshotTest, WithoutInterfaceOrWatermarkGroupsTheCaptureStillWorks) {
    ScreenshotScene scene(pictures.Path(), "plain", {}, false);
    scene.Take();
    EXPECT_TRUE(std::filesystem::exists(scene.AlbumFile(0)));
    EXPECT_EQ(scene.device->GetSettings().GetInt(Screenshot::NUMBER_KEY), 1);
}

TEST_F(ScreenshotTest, TwoClientsSharingOnePicturesFolderNeverOverwriteEachOther) {
    ScreenshotScene ann(pictures.Path(), "ann", {}, true, 0);
    ScreenshotScene bob(pictures.Path(), "bob", {}, true, 255);
    ann.Take();
    auto annFile = engine::ReadFile(ann.AlbumFile(0));
    ASSERT_TRUE(annFile);

    // Bob's own count is still 0, but Ann's file has that name in the shared album, so he takes 1
    // and stores 2.
    bob.Take();
    EXPECT_EQ(engine::ReadFile(ann.AlbumFile(0)).Value(), annFile.Value())
        << "Ann's picture is kept";
    EXPECT_TRUE(std::filesystem::exists(bob.AlbumFile(1)));
    EXPECT_EQ(bob.device->GetSettings().GetInt(Screenshot::NUMBER_KEY), 2)
        << "Bob goes on after the number he took";
    EXPECT_TRUE(bob.log->Contains("Media save result: True " + bob.AlbumFile(1).string()));

    // Ann's stored number is 1, which is now Bob's file, so she moves on to 2.
    ann.Take();
    EXPECT_TRUE(std::filesystem::exists(ann.AlbumFile(2)));
}

TEST_F(ScreenshotTest, EditorScreenshotJoinsTheDataFolderWithThePathSeparatorNotABackslash) {
    engine::DeviceProfile editor;
    editor.IsDevelopmentEditor = true;
    ScreenshotScene scene(pictures.Path(), "editor", editor);
    // Stored before the restart, so that the new component finds 3 as if an earlier run had left
    // it.
    scene.device->GetSettings().SetInt(Screenshot::NUMBER_KEY, 3);
    scene.Restart();
    scene.Take();

    const std::filesystem::path expected =
        scene.device.DataFolder() / "Vellumbra_Screenshot_3_32X18.png";
    EXPECT_EQ(scene.screenshot->EditorPath(3, 32, 18), expected);
    EXPECT_TRUE(scene.log->Contains("PC - Attempted Screenshot with Local File Path: " +
                                    expected.string()));
    auto bytes = engine::ReadFile(expected);
    ASSERT_TRUE(bytes) << bytes.ErrorMessage();
    auto decoded = engine::DecodePng(bytes.Value());
    ASSERT_TRUE(decoded);
    // PNG is lossless, so the pixels can be compared exactly, unlike those of the gallery's JPEG.
    EXPECT_EQ(decoded->Pixels, DrawnFrame(0.0f, 1.0f, 0).Pixels)
        << "rows as drawn, the top one first";
    // On POSIX systems a backslash is an ordinary character in a file name, so joining with one
    // gives an odd name and no error.
    for (const auto& entry : std::filesystem::directory_iterator(scene.device.DataFolder())) {
        EXPECT_EQ(entry.path().filename().string().find('\\'), std::string::npos) << entry.path();
    }
    EXPECT_FALSE(std::filesystem::exists(pictures.Path() / Screenshot::ALBUM))
        << "the editor saves no gallery copy";
    EXPECT_EQ(scene.device->GetSettings().GetInt(Screenshot::NUMBER_KEY), 4);

    // A file left from before under the next number is skipped, not replaced.
    const std::filesystem::path old =
        scene.device.DataFolder() / "Vellumbra_Screenshot_4_32X18.png";
    ASSERT_TRUE(engine::WriteFileAtomic(old, std::string_view("old")));
    scene.Take();
    // Three bytes are the text "old"; a PNG's signature alone takes eight.
    EXPECT_EQ(engine::ReadFile(old).Value().size(), 3u);
    EXPECT_TRUE(
        std::filesystem::exists(scene.device.DataFolder() / "Vellumbra_Screenshot_5_32X18.png"));
    // Number 4 was passed over and 5 used, so the next is 6, not 5.
    EXPECT_EQ(scene.device->GetSettings().GetInt(Screenshot::NUMBER_KEY), 6);
}

TEST_F(ScreenshotTest, ARefusedPermissionOrAFailedSaveIsOnlyLoggedAndTheNumberStillAdvances) {
    struct Case {
        const char* Name;
        bool Denied;
        const char* Permission;
    };
    const Case cases[] = {
        {"refused", true, "Android - Attempted Screenshot with permission: Denied"},
        {"failed", false, "Android - Attempted Screenshot with permission: Granted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A folder for each case, because the second puts a plain file where the album would go.
        testing::TempFolder folder("vellumbra-pictures");
        ScreenshotScene scene(folder.Path(), c.Name);
        if (c.Denied) {
            scene.device->Service<media::GallerySaver>().SetPermission(
                media::GalleryPermission::Denied);
        } else {
            // The album's place is taken by a file, so no folder can be made.
            ASSERT_TRUE(
                engine::WriteFileAtomic(folder.Path() / Screenshot::ALBUM, std::string_view("x")));
        }
        bool saved = false;
        scene.screenshot->Saved.Subscribe([&saved](const std::string&) { saved = true; });
        scene.Take();
        EXPECT_FALSE(saved) << "no notice of a save that failed";
        EXPECT_TRUE(scene.log->Contains(c.Permission));
        // The log names the path that was tried even though no file was made there.
        EXPECT_TRUE(scene.log->Contains("Media save result: False " + scene.AlbumFile(0).string()));
        // A failed save still uses up its number, so 0 is skipped from now on.
        EXPECT_EQ(scene.device->GetSettings().GetInt(Screenshot::NUMBER_KEY), 1);
        EXPECT_EQ(scene.mainUI->Opacity, 1.0f);
        EXPECT_EQ(scene.watermarkUI->Opacity, 0.0f);
    }
}

TEST_F(ScreenshotTest, WithoutARendererNothingIsSavedAndNoNumberIsUsed) {
    ScreenshotScene scene(pictures.Path());
    // Must follow the scene's construction, since Build() installs a provider of its own.
    scene.device->Service<engine::ScreenCapture>().SetPixelProvider(nullptr);
    scene.Take();
    EXPECT_TRUE(
        scene.log->ContainsAt(engine::LogLevel::Error, "Screenshot not taken: no renderer"));
    // Here the failure comes before there is a picture, so the number stays at 0, whereas a
    // refused or failed save moves it to 1.
    EXPECT_EQ(scene.device->GetSettings().GetInt(Screenshot::NUMBER_KEY), 0);
    EXPECT_FALSE(std::filesystem::exists(pictures.Path() / Screenshot::ALBUM));
    EXPECT_EQ(scene.mainUI->Opacity, 1.0f);
    EXPECT_EQ(scene.watermarkUI->Opacity, 0.0f);
    EXPECT_FALSE(scene.sound->IsPlaying());
}

}  // namespace
}  // namespace vellumbra
