#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "vellumbra/engine/device.hpp"
#include "vellumbra/engine/image.hpp"

namespace vellumbra::media {

// The answer the gallery gives about its write permission.
enum class GalleryPermission {
    Granted,
    Denied,
};

// "Granted" or "Denied", as logged.
std::string_view GalleryPermissionName(GalleryPermission permission);

// What became of one save.
struct GallerySaveResult {
    GalleryPermission Permission = GalleryPermission::Granted;
    bool IsSaved = false;
    // The file's name was taken already; nothing was written. Only then may
    // the caller try another name.
    bool IsNameTaken = false;
    std::filesystem::path Path;  // where the file is, or would have gone
    std::string Error;           // why it was not saved
};

// Where pictures go when nothing else is configured: $XDG_PICTURES_DIR when
// it is an absolute path, else the XDG_PICTURES_DIR line of
// $XDG_CONFIG_HOME/user-dirs.dirs (or ~/.config/user-dirs.dirs), else
// $HOME/Pictures.
std::filesystem::path DefaultPicturesFolder();
// The pictures folder named by the text of a user-dirs.dirs file, with $HOME
// standing for `home`; `home`/Pictures when it names none or one that is not
// absolute.
std::filesystem::path PicturesFolderFromUserDirs(std::string_view userDirs,
                                                 const std::filesystem::path& home);

// Writes a file that must not exist yet: the name is claimed with an
// exclusive create, so that two writers never take one name, and the content
// then replaces the empty claim atomically, so that no reader ever sees half
// a file. Missing folders are made.
enum class NewFileOutcome { Written, NameTaken, Failed };
NewFileOutcome WriteNewFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                            std::string& error);

// The device's gallery for saving (a device service): images go into albums,
// which on the desktop are folders under the pictures folder. A file name is
// never reused: a save to a name already there is refused with IsNameTaken,
// whoever wrote the first one. Saves run on the main thread and are done when
// SaveImageToAlbum returns.
class GallerySaver {
public:
    explicit GallerySaver(engine::Device& device) : _device(device) {}

    // Empty: DefaultPicturesFolder(), read when first needed.
    void SetPicturesFolder(std::filesystem::path folder) { _picturesFolder = std::move(folder); }
    const std::filesystem::path& PicturesFolder();

    // What the gallery answers when asked for permission to write; granted
    // unless configured otherwise.
    void SetPermission(GalleryPermission permission) { _permission = permission; }

    // Encodes the image by the file name's extension (".jpg" or ".jpeg" as
    // JPEG, ".png" as PNG; anything else is refused) and saves it as
    // `fileName` in `album`. Album and file name must be plain names, not
    // paths.
    GallerySaveResult SaveImageToAlbum(const engine::Image& image, const std::string& album,
                                       const std::string& fileName);

private:
    engine::Device& _device;
    std::filesystem::path _picturesFolder;
    GalleryPermission _permission = GalleryPermission::Granted;
};

}  // namespace vellumbra::media
