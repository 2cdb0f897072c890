/*
 * Claims a directory by drawing random names until one can be created, and deletes its tree on
 * destruction.
 */
#include "support/temp_folder.hpp"

#include <random>
#include <string>
#include <system_error>

namespace vellumbra::testing {

TempFolder::TempFolder(std::string_view prefix) {
    std::random_device entropy;
    std::mt19937_64 random(entropy());
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
        auto candidate = base / (std::string(prefix) + "-" + std::to_string(random()));
        std::error_code error;
        // A name already taken also returns false, so only a folder made by this call is kept.
        if (std::filesystem::create_directory(candidate, error)) {
            _path = candidate;
            return;
        }
    }
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(_path, ignored);
}

}  // namespace vellumbra::testing
