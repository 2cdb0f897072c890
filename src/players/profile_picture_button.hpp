#pragma once

#include <optional>
#include <string>

#include "platform/engine.hpp"
#include "platform/gallery.hpp"

namespace vellumbra {

// The lobby button that sets the profile picture: it opens the gallery picker,
// loads the chosen PNG or JPEG (longer side at most 1024 pixels), lets the
// user cut a square out of it, shows the 256 x 256 result, puts it in the
// local user's record and saves it as "profilepic.png" in the device's data
// folder for later runs. Cancelling the picker or the cropper changes nothing.
class ProfilePictureButton : public engine::Component {
public:
    static constexpr const char* FILE_NAME = "profilepic.png";
    static constexpr int MAX_LOADED_SIDE = 1024;
    static constexpr int CROPPED_SIZE = 256;

    // Scene settings: the cropper draws an oval selection (the crop stays
    // square), and the view that shows the cropped picture.
    bool _isOval = false;
    engine::Handle<engine::ImageElement> displayImage;

    // The image loaded from the gallery for the crop under way; empty once the
    // cropper has answered.
    engine::Image pickedImage;

    // Asks the gallery picker for one image (no title, filter "image/*").
    // Bound to the button on this object when the component is created. Does
    // nothing while a pick or a crop is under way.
    void PickImageFromGallery();
    // Opens the cropper on `image` at the end of the current frame, unless a
    // crop is already under way (then it does nothing).
    void Crop(engine::Image image);

    // Where the picture is saved: the device's data folder, "/profilepic.png".
    const std::string& ProfilePicPath() const { return _profilePicPath; }
    // True from Crop until the cropper has answered.
    bool IsCropping() const { return _cropState != CropState::None; }

protected:
    void OnCreate() override;
    void OnDisable() override;

private:
    enum class CropState { None, Waiting, Open };

    engine::Routine CropAtEndOfFrame(engine::Image image);
    void OnPicked(const std::optional<std::string>& path);
    void OnCropped(bool success, const engine::Image& cropped);
    void Save(const engine::Image& cropped);

    engine::Handle<engine::Button> _openGallery;
    std::string _profilePicPath;
    CropState _cropState = CropState::None;
    bool _isPicking = false;
};

}  // namespace vellumbra
