#pragma once

#include <memory>
#include <string>

#include "support/temp_folder.hpp"
#include "vellumbra/engine/device.hpp"

namespace vellumbra::testing {

// A device in fixed-step mode with its own empty data folder, quiet on the
// console. The folder goes away with it.
class TestDevice {
public:
    explicit TestDevice(std::string name = "test", engine::DeviceProfile profile = {});
    TestDevice(const TestDevice&) = delete;
    TestDevice& operator=(const TestDevice&) = delete;

    engine::Device& operator*() { return *_device; }
    engine::Device* operator->() { return _device.get(); }
    engine::Device& Get() { return *_device; }
    const std::filesystem::path& DataFolder() const { return _folder->Path(); }

    // Destroys the device and makes a new one on the same data folder: what a
    // restart of the app does to stored state.
    void Restart();

private:
    std::unique_ptr<TempFolder> _folder;
    engine::DeviceProfile _profile;
    std::unique_ptr<engine::Device> _device;
};

}  // namespace vellumbra::testing
