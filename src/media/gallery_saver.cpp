/*
 * Saves an image as a new file in an album folder under the user's pictures folder.
 * SaveImageToAlbum checks the names, the permission and the extension before it encodes, and then
 * lets WriteNewFile claim the name without replacing a file that is already there. The pictures
 * folder is worked out from the environment and the user-dirs.dirs file, and then remembered.
 */
#include "vellumbra/media/gallery_saver.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "vellumbra/engine/files.hpp"
#include "vellumbra/engine/text.hpp"
#include "vellumbra/media/jpeg_encoder.hpp"

namespace vellumbra::media {

namespace {

constexpr std::size_t MAX_USER_DIRS_BYTES = 64u << 10;

std::filesystem::path HomeFolder() {
    const char* home = std::getenv("HOME");
    // An unset or relative HOME falls back to the root folder, so the paths built on the result
    // are absolute.
    return home != nullptr && *home == '/' ? std::filesystem::path(home)
                                           : std::filesystem::path("/");
}

// A plain name: no folder part, nothing that climbs out of the album.
bool IsPlainName(const std::string& name) {
    // A NUL byte is refused because the system calls read the path as a C string and would stop
    // there, at a different name.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

}  // namespace

std::string_view GalleryPermissionName(GalleryPermission permission) {
    return permission == GalleryPermission::Granted ? "Granted" : "Denied";
}

std::filesystem::path PicturesFolderFromUserDirs(std::string_view userDirs,
                                                 const std::filesystem::path& home) {
    constexpr std::string_view KEY = "XDG_PICTURES_DIR=";
    std::filesystem::path found;
    while (!userDirs.empty()) {
        std::size_t end = userDirs.find('\n');
        std::string_view line = userDirs.substr(0, end);
        userDirs = end == std::string_view::npos ? std::string_view() : userDirs.substr(end + 1);
        // A blank line gives npos here; the min turns that into the line's size, so the whole line
        // is dropped and the key test fails.
        line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
        // A line that starts with # fails this test as well, so comments need no handling of their
        // own.
        if (!line.starts_with(KEY)) {
            continue;
        }
        line.remove_prefix(KEY.size());
        // The value is written in double quotes, as "$HOME/Pictures" or an
        // absolute path; the last line that sets it counts.
        if (line.size() < 2 || line.front() != '"' || line.find('"', 1) == std::string_view::npos) {
            // An unusable line is passed over and leaves a value found earlier in force.
            continue;
        }
        std::string_view value = line.substr(1, line.find('"', 1) - 1);
        if (value.starts_with("$HOME")) {
            // "$HOME/Pictures" leaves "/Pictures", whose slash is dropped before joining, because
            // joining an absolute path would discard home. "$HOMEWORK" leaves "WORK", which does
            // not begin with a slash, and is skipped.
            std::string_view rest = value.substr(5);
            if (!rest.empty() && rest.front() != '/') {
                continue;
            }
            found = rest.empty() ? home : home / std::filesystem::path(rest.substr(1));
        } else if (value.starts_with('/')) {
            found = std::filesystem::path(value);
        }
    }
    // A pictures folder set to the home folder itself means "none" to the
    // desktop; screenshots would land among the user's files.
    if (found.empty() || found == home) {
        return home / "Pictures";
    }
    return found.lexically_normal();
}

std::filesystem::path DefaultPicturesFolder() {
    // The environment variable comes first and is used as it stands. After it comes user-dirs.dirs
    // in the configuration folder, and if that cannot be read, Pictures under the home folder.
    // Relative values in either variable are ignored.
    if (const char* set = std::getenv("XDG_PICTURES_DIR"); set != nullptr && *set == '/') {
        return std::filesystem::path(set);
    }
    const std::filesystem::path home = HomeFolder();
    std::filesystem::path config = home / ".config";
    if (const char* configHome = std::getenv("XDG_CONFIG_HOME");
        configHome != nullptr && *configHome == '/') {
        config = configHome;
    }
    engine::Result<std::vector<std::uint8_t>> userDirs =
        engine::ReadFile(config / "user-dirs.dirs", MAX_USER_DIRS_BYTES);
    if (!userDirs) {
        return home / "Pictures";
    }
    const std::vector<std::uint8_t>& bytes = userDirs.Value();
    return PicturesFolderFromUserDirs(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), home);
}

NewFileOutcome WriteNewFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                            std::string& error) {
    std::error_code made;
    std::filesystem::create_directories(path.parent_path(), made);
    if (made) {
        error = fmt::format("cannot create folder '{}': {}", path.parent_path().string(),
                            made.message());
        return NewFileOutcome::Failed;
    }
    // O_EXCL makes the existence test and the creation a single step, so two writers cannot both
    // claim the name. The empty file holds the name until the real content is written; the
    // descriptor itself is not needed.
    int claim = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (claim < 0) {
        if (errno == EEXIST) {
            // The error text stays untouched here, so the caller has to supply its own.
            return NewFileOutcome::NameTaken;
        }
        error = fmt::format("cannot create '{}': {}", path.string(), std::strerror(errno));
        return NewFileOutcome::Failed;
    }
    ::close(claim);
    if (engine::Status written = engine::WriteFileAtomic(path, bytes); !written) {
        // The claim is ours and empty: give the name back.
        ::unlink(path.c_str());
        error = written.ErrorMessage();
        return NewFileOutcome::Failed;
    }
    return NewFileOutcome::Written;
}

const std::filesystem::path& GallerySaver::PicturesFolder() {
    // Looked up on first use; once the path is set, later changes to the environment have no
    // effect.
    if (_picturesFolder.empty()) {
        _picturesFolder = DefaultPicturesFolder();
    }
    return _picturesFolder;
}

GallerySaveResult GallerySaver::SaveImageToAlbum(const engine::Image& image,
                                                 const std::string& album,
                                                 const std::string& fileName) {
    GallerySaveResult result;
    result.Permission = _permission;
    if (!IsPlainName(album) || !IsPlainName(fileName)) {
        result.Error = fmt::format("'{}' in album '{}' is not a plain file name", fileName, album);
        return result;
    }
    // Filled in before the permission check, so that a refused save still tells where the file
    // would have gone.
    result.Path = PicturesFolder() / album / fileName;
    if (_permission != GalleryPermission::Granted) {
        result.Error = "the gallery refused to write";
        return result;
    }
    const std::string extension = result.Path.extension().string();
    auto is = [&](std::string_view lower) {
        // Equal length turns the prefix test into a whole comparison: ".JPG" matches ".jpg", while
        // ".jpgx" does not. A file named just ".png" has no extension by the rules of
        // std::filesystem and is refused below.
        return extension.size() == lower.size() && engine::StartsWithIgnoringCase(extension, lower);
    };
    if (!is(".jpg") && !is(".jpeg") && !is(".png")) {
        result.Error = fmt::format("no image format for the extension '{}'", extension);
        return result;
    }
    engine::Result<std::vector<std::uint8_t>> encoded =
        is(".png") ? engine::EncodePng(image) : EncodeJpeg(image);
    if (!encoded) {
        result.Error = encoded.ErrorMessage();
        return result;
    }
    // WriteNewFile writes its message straight into result.Error, which is why the Failed case
    // adds nothing.
    switch (WriteNewFile(result.Path, encoded.Value(), result.Error)) {
        case NewFileOutcome::Written:
            result.IsSaved = true;
            break;
        case NewFileOutcome::NameTaken:
            result.IsNameTaken = true;
            result.Error = "a file of that name is there already";
            break;
        case NewFileOutcome::Failed:
            break;
    }
    return result;
}

}  // namespace vellumbra::media
