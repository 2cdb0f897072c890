/*
 * Takes a picture of the screen with the interface hidden and a watermark shown, and saves it
 * under a running number kept in the settings. TakeScreenshot swaps the opacities and starts
 * Capture, which waits for the end of the frame, reads the screen and passes the image to the
 * editor folder or the gallery. Either saver returns the last number it tried, and Capture stores
 * the one after it. Both ways out of Capture bring the interface back.
 */
#include "telemetry/screenshot.hpp"

#include <fmt/format.h>

#include <limits>

#include "platform/gallery.hpp"

namespace vellumbra {

namespace {

// The next number; a stored number at the top of the range stays there
// rather than wrapping to a negative one.
int Following(int number) {
    return number < std::numeric_limits<int>::max() ? number + 1 : number;
}

}  // namespace

void Screenshot::OnCreate() {
    if (mainUI) {
        mainUI->Opacity = 1.0f;
    }
    if (watermarkUI) {
        watermarkUI->Opacity = 0.0f;
        // The watermark is hidden by opacity alone and stays in the scene, so it is also set to
        // take no input.
        watermarkUI->Interactable = false;
        watermarkUI->BlocksInput = false;
    }
    _screenshotSound = Object().GetComponent<engine::AudioSource>();
    engine::Settings& settings = GetDevice().GetSettings();
    // The first run stores 0 at once, so the key exists before any screenshot is taken.
    if (!settings.HasKey(NUMBER_KEY)) {
        settings.SetInt(NUMBER_KEY, 0);
    }
    _currentScreenshotNumber = settings.GetInt(NUMBER_KEY, 0);
}

void Screenshot::TakeScreenshot() {
    if (mainUI) {
        mainUI->Opacity = 0.0f;
    }
    if (watermarkUI) {
        watermarkUI->Opacity = 1.0f;
    }
    StartRoutine(Capture());
}

std::filesystem::path Screenshot::EditorPath(int number, int width, int height) const {
    // The folder and the name are joined by the platform's separator: a
    // backslash would end up inside a Linux file name.
    return GetDevice().DataFolder() /
           fmt::format("{}{}_{}X{}.png", FileName, number, width, height);
}

engine::Routine Screenshot::Capture() {
    // The new opacities are in the picture only once a frame has been drawn with them. Capturing
    // sooner would show the interface and miss the watermark.
    co_await engine::EndOfFrame{};
    engine::Device& device = GetDevice();
    engine::Result<engine::Image> image = device.Service<engine::ScreenCapture>().Capture();
    if (!image) {
        // Nothing was saved, so no number is used up.
        device.GetLog().Error("Screenshot not taken: {}", image.ErrorMessage());
        ShowInterface();
        co_return;
    }
    const int used = device.IsDevelopmentEditor() ? SaveToEditorFolder(image.Value())
                                                  : SaveToGallery(image.Value());
    // A failed save still uses its number up.
    _currentScreenshotNumber = Following(used);
    // If 12 is current and the names for 12 and 13 are taken, the saver returns 14 and 15 is
    // stored.
    device.GetSettings().SetInt(NUMBER_KEY, _currentScreenshotNumber);
    ShowInterface();
    if (_screenshotSound && _screenshotSound->Clip) {
        _screenshotSound->Play();
    }
}

int Screenshot::SaveToEditorFolder(const engine::Image& image) {
    engine::Device& device = GetDevice();
    const engine::Screen& screen = device.Service<engine::Screen>();
    engine::Result<std::vector<std::uint8_t>> png = engine::EncodePng(image);
    int number = _currentScreenshotNumber;
    // Built before the loop so that the log line below has a path even when encoding failed.
    std::filesystem::path path = EditorPath(number, screen.Width(), screen.Height());
    std::string error;
    if (!png) {
        error = png.ErrorMessage();
    } else {
        // Starting as NameTaken lets the loop make its first try. Any other outcome ends it, so
        // only a taken name moves the number on.
        media::NewFileOutcome outcome = media::NewFileOutcome::NameTaken;
        for (int tried = 0; tried < MAX_TAKEN_NAMES && outcome == media::NewFileOutcome::NameTaken;
             ++tried) {
            if (tried > 0) {
                number = Following(number);
            }
            path = EditorPath(number, screen.Width(), screen.Height());
            // An empty text means success further down, so a message left by an earlier try must
            // not remain.
            error.clear();
            outcome = media::WriteNewFile(path, png.Value(), error);
        }
        if (outcome == media::NewFileOutcome::NameTaken) {
            error = fmt::format("{} names in a row were taken", MAX_TAKEN_NAMES);
        }
    }
    device.GetLog().Info("PC - Attempted Screenshot with Local File Path: {}", path.string());
    if (!error.empty()) {
        device.GetLog().Error("Screenshot not saved: {}", error);
    } else {
        Saved.Raise(path.filename().string());
    }
    return number;
}

int Screenshot::SaveToGallery(const engine::Image& image) {
    engine::Device& device = GetDevice();
    auto& gallery = device.Service<media::GallerySaver>();
    int number = _currentScreenshotNumber;
    media::GallerySaveResult result;
    // The first try needs its own test, because the result holds no answer from the gallery yet.
    for (int tried = 0; tried < MAX_TAKEN_NAMES && (tried == 0 || result.IsNameTaken); ++tried) {
        if (tried > 0) {
            number = Following(number);
        }
        result = gallery.SaveImageToAlbum(image, ALBUM, fmt::format("{}{}.jpg", FileName, number));
    }
    device.GetLog().Info("Android - Attempted Screenshot with permission: {}",
                         media::GalleryPermissionName(result.Permission));
    device.GetLog().Info("Media save result: {} {}", result.IsSaved ? "True" : "False",
                         result.Path.string());
    if (!result.IsSaved) {
        device.GetLog().Warning("Screenshot not saved: {}", result.Error);
    } else {
        // The name comes from the path the gallery reports, not from the one asked for.
        Saved.Raise(result.Path.filename().string());
    }
    return number;
}

void Screenshot::ShowInterface() {
    if (watermarkUI) {
        watermarkUI->Opacity = 0.0f;
    }
    if (mainUI) {
        mainUI->Opacity = 1.0f;
    }
}

}  // namespace vellumbra
