/*
 * Takes a picture from the gallery through the cropper into the local player's record and a PNG
 * file. A click starts the pick; its answer loads the image and hands it to the crop, which waits
 * for the end of the frame before opening the cropper. The cropper's answer then updates the view,
 * the record and the file, in that order. Two pieces of state, the picking flag and the crop
 * state, keep a second run from starting before the first has ended, so each way out of a step has
 * to reset its own.
 */
#include "players/profile_picture_button.hpp"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "session/player_data.hpp"

namespace vellumbra {

void ProfilePictureButton::OnCreate() {
    // Set before the button check, so the path is known even on an object without a button.
    _profilePicPath = (GetDevice().DataFolder() / FILE_NAME).string();
    _openGallery = Object().GetComponent<engine::Button>();
    if (!_openGallery) {
        GetDevice().GetLog().Warning(
            "ProfilePictureButton on \"{}\" has no button; the picture cannot be chosen",
            Object().Name());
        return;
    }
    _openGallery->AddClickAction([this] { PickImageFromGallery(); }, this);
}

void ProfilePictureButton::OnDisable() {
    // Deactivation ended the routine before it opened the cropper, so no
    // answer will come to end this crop.
    if (_cropState == CropState::Waiting) {
        // Only a waiting crop is reset here. An open one keeps its state, because the cropper's
        // answer still arrives through its callback and ends it in OnCropped.
        _cropState = CropState::None;
        pickedImage = {};
    }
}

void ProfilePictureButton::PickImageFromGallery() {
    media::GalleryPicker& picker = GetDevice().Service<media::GalleryPicker>();
    // The picker would refuse a second pick with a warning; a tap while the
    // cropper is open belongs to the crop under way.
    if (_isPicking || IsCropping() || picker.IsPicking()) {
        return;
    }
    // Raised before the call, so an answer delivered during PickImage itself would still leave the
    // flag cleared.
    _isPicking = true;
    // The answer may come after this component is gone; the callback tests the handle instead of
    // relying on a raw this.
    engine::Handle<ProfilePictureButton> self(this);
    picker.PickImage("", "image/*", [self](std::optional<std::string> path) {
        if (self) {
            self->OnPicked(path);
        }
    });
}

void ProfilePictureButton::OnPicked(const std::optional<std::string>& path) {
    // Cleared ahead of the early returns, so a cancelled pick or a failed load leaves the button
    // usable.
    _isPicking = false;
    if (!path) {
        return;
    }
    engine::Result<engine::Image> loaded = media::LoadImageFile(*path, MAX_LOADED_SIDE);
    if (!loaded) {
        GetDevice().GetLog().Error("Could not load the picked image: {}", loaded.ErrorMessage());
        return;
    }
    pickedImage = std::move(loaded).Value();
    Crop(pickedImage);
}

void ProfilePictureButton::Crop(engine::Image image) {
    if (IsCropping() || GetDevice().Service<media::Cropper>().IsOpen()) {
        return;
    }
    _cropState = CropState::Waiting;
    if (!StartRoutine(CropAtEndOfFrame(std::move(image)))) {
        // Inactive: there is no frame to open the cropper in.
        _cropState = CropState::None;
        pickedImage = {};
    }
}

engine::Routine ProfilePictureButton::CropAtEndOfFrame(engine::Image image) {
    co_await engine::EndOfFrame{};
    media::Cropper& cropper = GetDevice().Service<media::Cropper>();
    if (cropper.IsOpen()) {
        // Another part of the app opened the cropper in this frame; it keeps it.
        _cropState = CropState::None;
        pickedImage = {};
        co_return;
    }
    media::CropSettings settings;
    settings.Oval = _isOval;
    settings.AutoZoom = true;
    settings.BackdropAlpha = 0.0f;
    settings.Readable = true;
    // Equal limits pin the selection to a square, so forcing the output to 256 x 256 scales
    // without distortion: a 600 x 600 selection shrinks evenly, where 600 x 300 would be
    // stretched.
    settings.MinAspect = 1.0f;
    settings.MaxAspect = 1.0f;
    settings.ForcedWidth = CROPPED_SIZE;
    settings.ForcedHeight = CROPPED_SIZE;

    _cropState = CropState::Open;
    engine::Handle<ProfilePictureButton> self(this);
    cropper.Open(std::move(image), settings,
                 [self](bool success, const engine::Image&, const engine::Image& cropped) {
                     if (self) {
                         self->OnCropped(success, cropped);
                     }
                 });
}

void ProfilePictureButton::OnCropped(bool success, const engine::Image& cropped) {
    _cropState = CropState::None;
    if (success && !cropped.IsEmpty()) {
        // One immutable copy is shared by the view and the record.
        auto picture = std::make_shared<const engine::Image>(cropped);
        if (displayImage) {
            displayImage->Picture = picture;
        }
        PlayerData::Shared& record = PlayerData::Of(GetDevice());
        record.ProfilePicture = picture;
        record.HasProfilePicture = true;
        // Comes last: if saving fails, the new picture still stands for this run.
        Save(*picture);
    }
    pickedImage = {};
}

void ProfilePictureButton::Save(const engine::Image& cropped) {
    engine::Log& log = GetDevice().GetLog();
    // Encoding finishes before the file is touched, so a failed encode leaves an earlier picture
    // in place.
    engine::Result<std::vector<std::uint8_t>> png = engine::EncodePng(cropped);
    if (!png) {
        log.Error("Could not save the profile picture: {}", png.ErrorMessage());
        return;
    }
    const engine::Status written = engine::WriteFileAtomic(_profilePicPath, png.Value());
    if (!written) {
        log.Error("Could not save the profile picture: {}", written.ErrorMessage());
        return;
    }
    log.Info("Saved cropped image with dimensions: {}", cropped.Width);
}

}  // namespace vellumbra
