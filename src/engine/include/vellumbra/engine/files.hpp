#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "vellumbra/engine/result.hpp"

namespace vellumbra::engine {

// The device's data folder when none is given: $XDG_DATA_HOME/vellumbra when
// that is set to an absolute path, else $HOME/.local/share/vellumbra. The
// folder is not created.
std::filesystem::path DefaultDataFolder();

// True for an existing regular file (after following symbolic links).
bool FileExists(const std::filesystem::path& path);

// The whole content of a file. Fails without reading it when the file is
// larger than maxBytes; the error names the path and the reason.
Result<std::vector<std::uint8_t>> ReadFile(const std::filesystem::path& path,
                                           std::size_t maxBytes = 256u << 20);

// Replaces the file's content so that a crash at any moment leaves either the
// old or the new content, never a mix: the bytes go to a temporary file beside
// it, which is flushed to disk and renamed over the target. Creates missing
// folders. On failure the target keeps its old content and no temporary is
// left, except when only the last step, flushing the folder, fails: then the
// new content is in place but might not survive a crash.
Status WriteFileAtomic(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
Status WriteFileAtomic(const std::filesystem::path& path, std::string_view text);

}  // namespace vellumbra::engine
