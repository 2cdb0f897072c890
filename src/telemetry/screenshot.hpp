#pragma once

#include <filesystem>
#include <string>

#include "platform/engine.hpp"

namespace vellumbra {

// Saves what the room view shows, without the interface and with the
// watermark over it: to the gallery album as JPEG, or in the development
// editor as a PNG in the data folder. Screenshots are numbered across runs
// through a stored setting, and no file is ever overwritten: a number whose
// name is taken (another client saving to the same album) is skipped.
class Screenshot : public engine::Component {
public:
    static constexpr const char* ALBUM = "Quorvex Experiments";
    static constexpr const char* NUMBER_KEY = "screenshot_number";
    // How many taken names in a row a capture skips before it gives up.
    static constexpr int MAX_TAKEN_NAMES = 10000;

    // Scene settings.
    std::string FileName = "Vellumbra_Screenshot_";
    // The interface, hidden during a capture; optional.
    engine::Handle<engine::OpacityGroup> mainUI;
    // The watermark overlay, shown only during a capture; optional.
    engine::Handle<engine::OpacityGroup> watermarkUI;

    // Begins a capture at the end of this frame, once it has been drawn
    // without the interface. For a button.
    void TakeScreenshot();

    // Raised immediately after a capture is saved, with the saved file's name;
    // the string lives for the duration of the call.
    engine::Event<const std::string&> Saved;

    // The number the next screenshot takes (or tries first).
    int CurrentScreenshotNumber() const { return _currentScreenshotNumber; }

    // The development editor's file for a number on a screen of this size.
    std::filesystem::path EditorPath(int number, int width, int height) const;

protected:
    void OnCreate() override;

private:
    engine::Routine Capture();
    // Saves under the first free number from _currentScreenshotNumber on and
    // returns the number tried last.
    int SaveToEditorFolder(const engine::Image& image);
    int SaveToGallery(const engine::Image& image);
    void ShowInterface();

    engine::Handle<engine::AudioSource> _screenshotSound;
    int _currentScreenshotNumber = 0;
};

}  // namespace vellumbra
