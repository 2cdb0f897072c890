#pragma once

#include <filesystem>
#include <string_view>

namespace vellumbra::testing {

// A fresh folder under the system's temporary directory, removed with
// everything in it when the fixture goes away. Each one has a unique name so
// parallel test processes never share one.
class TempFolder {
public:
    explicit TempFolder(std::string_view prefix = "vellumbra-test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return _path; }

private:
    std::filesystem::path _path;
};

}  // namespace vellumbra::testing
