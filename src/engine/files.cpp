#include "vellumbra/engine/files.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <string>
#include <system_error>

namespace vellumbra::engine {

namespace {

std::string Reason(int error) {
    return std::generic_category().message(error);
}

// Closes the descriptor on every path out of a function.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : _fd(fd) {}
    ~FileDescriptor() {
        if (_fd >= 0) {
            ::close(_fd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const { return _fd; }
    bool IsOpen() const { return _fd >= 0; }
    // Returns 0 or an errno value; a failed close can be the first report of
    // a failed write on some file systems, so writers check it.
    int Close() {
        int fd = _fd;
        _fd = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int _fd;
};

Error ReadError(const std::filesystem::path& path, std::string_view reason) {
    return Error{fmt::format("Cannot read '{}': {}", path.string(), reason)};
}

Error WriteError(const std::filesystem::path& path, std::string_view reason) {
    return Error{
        fmt::format("Cannot write '{}': {}; the file is unchanged", path.string(), reason)};
}

int WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

std::atomic<std::uint64_t> temporaryCounter{0};

}  // namespace

std::filesystem::path DefaultDataFolder() {
    // Relative values are ignored, as the XDG base directory rules require.
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome != nullptr && dataHome[0] == '/') {
        return std::filesystem::path(dataHome) / "vellumbra";
    }
    std::filesystem::path home;
    if (const char* value = std::getenv("HOME"); value != nullptr && value[0] != '\0') {
        home = value;
    } else if (const passwd* entry = ::getpwuid(::getuid());
               entry != nullptr && entry->pw_dir != nullptr) {
        home = entry->pw_dir;
    }
    return home / ".local" / "share" / "vellumbra";
}

bool FileExists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

Result<std::vector<std::uint8_t>> ReadFile(const std::filesystem::path& path,
                                           std::size_t maxBytes) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.IsOpen()) {
        return ReadError(path, Reason(errno));
    }
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0) {
        return ReadError(path, Reason(errno));
    }
    if (S_ISDIR(info.st_mode)) {
        return ReadError(path, Reason(EISDIR));
    }
    std::size_t expected = 0;
    if (S_ISREG(info.st_mode)) {
        expected = static_cast<std::size_t>(info.st_size);
        if (expected > maxBytes) {
            return ReadError(
                path, fmt::format("it is {} bytes, more than the limit of {}", expected, maxBytes));
        }
    }

    // One byte more than expected, so that a file that grew since fstat (or a
    // pipe, whose size is unknown) is noticed and still bounded.
    const std::size_t cap =
        maxBytes == std::numeric_limits<std::size_t>::max() ? maxBytes : maxBytes + 1;
    std::vector<std::uint8_t> data(std::min(expected + 1, cap));
    std::size_t used = 0;
    for (;;) {
        if (used == data.size()) {
            if (data.size() >= cap) {
                return ReadError(path,
                                 fmt::format("it is more than the limit of {} bytes", maxBytes));
            }
            data.resize(std::min(std::max<std::size_t>(data.size() * 2, 4096), cap));
        }
        ssize_t count = ::read(file.Get(), data.data() + used, data.size() - used);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return ReadError(path, Reason(errno));
        }
        if (count == 0) {
            break;
        }
        used += static_cast<std::size_t>(count);
    }
    data.resize(used);
    return data;
}

Status WriteFileAtomic(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    if (!path.has_filename()) {
        return WriteError(path, "the path names no file");
    }
    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        return WriteError(
            path, fmt::format("cannot create folder '{}': {}", folder.string(), error.message()));
    }

    // The temporary lives in the target's folder because rename() only
    // replaces atomically within one file system.
    std::filesystem::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = folder / fmt::format(".{}.tmp-{}-{}", path.filename().string(), ::getpid(),
                                         temporaryCounter.fetch_add(1));
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            return WriteError(path, Reason(errno));
        }
    }
    if (fd < 0) {
        return WriteError(path, "no free temporary file name");
    }
    FileDescriptor file(fd);

    int failure = WriteAll(file.Get(), bytes.data(), bytes.size());
    // The data must be on disk before the rename makes it the file's content;
    // otherwise a crash could leave the new name pointing at empty blocks.
    if (failure == 0 && ::fsync(file.Get()) != 0) {
        failure = errno;
    }
    if (int closed = file.Close(); failure == 0) {
        failure = closed;
    }
    if (failure == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) {
        failure = errno;
    }
    if (failure != 0) {
        ::unlink(temporary.c_str());
        return WriteError(path, Reason(failure));
    }

    // The rename itself is only durable once the folder's entry is on disk.
    FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.IsOpen() && ::fsync(directory.Get()) != 0 && errno != EINVAL) {
        return Error{fmt::format("Wrote '{}' but could not flush its folder: {}", path.string(),
                                 Reason(errno))};
    }
    return Status::Ok();
}

Status WriteFileAtomic(const std::filesystem::path& path, std::string_view text) {
    return WriteFileAtomic(
        path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace vellumbra::engine
