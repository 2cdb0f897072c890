#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine.hpp"
#include "vellumbra/media/gallery_picker.hpp"

namespace vellumbra::app {

// The desktop's answer to the gallery picker (a device service): zenity's file
// chooser when zenity is on the PATH, otherwise a list of the pictures folder
// drawn with the device's own UI widgets. Install() makes it the picker's
// answerer; replies always arrive on the main thread.
class FileChooser {
public:
    // Most pictures the in-app list shows; a folder with more shows the first
    // ones by name.
    static constexpr std::size_t MAXIMUM_LISTED = 10;

    explicit FileChooser(engine::Device& device);
    ~FileChooser();
    FileChooser(const FileChooser&) = delete;
    FileChooser& operator=(const FileChooser&) = delete;

    // Answers the device's GalleryPicker from now on. With `allowZenity` off
    // the in-app list is used even when zenity exists (tests).
    void Install(bool allowZenity = true);

    // The folder the in-app list shows: $XDG_PICTURES_DIR, else ~/Pictures,
    // else the home folder.
    void SetPicturesFolder(std::filesystem::path folder) { _folder = std::move(folder); }
    const std::filesystem::path& PicturesFolder() const { return _folder; }
    // Picture files (.png, .jpg, .jpeg in any case) directly in `folder`,
    // sorted by name, at most MAXIMUM_LISTED.
    static std::vector<std::filesystem::path> ListPictures(const std::filesystem::path& folder);

    // The in-app list's root object while it is shown.
    engine::SceneObject* ListObject() const { return _list.Get(); }
    bool IsZenityRunning() const { return _zenity > 0; }

private:
    void Answer(const std::string& title, media::PickReply reply);
    bool StartZenity(const std::string& title);
    void ShowList(const std::string& title);
    void Finish(std::optional<std::string> path);
    void Poll();
    void StopZenity();

    engine::Device& _device;
    engine::SubscriptionId _hook;
    bool _allowZenity = true;
    std::filesystem::path _folder;
    media::PickReply _reply;
    pid_t _zenity = 0;
    int _output = -1;  // zenity's standard output
    std::string _read;
    engine::Handle<engine::SceneObject> _list;
};

// Whether an executable of this name is on the PATH.
bool IsOnPath(const std::string& program);

}  // namespace vellumbra::app
