/*
 * Builds an engine device on a temporary data folder and can rebuild it there from the stored
 * profile.
 */
#include "support/test_device.hpp"

namespace vellumbra::testing {

TestDevice::TestDevice(std::string name, engine::DeviceProfile profile)
    : _folder(std::make_unique<TempFolder>("vellumbra-" + name)), _profile(std::move(profile)) {
    _profile.Name = std::move(name);
    _profile.DataFolder = _folder->Path();
    _profile.LogToConsole = false;
    _profile.ClockMode = engine::Clock::Mode::FixedStep;
    _device = std::make_unique<engine::Device>(_profile);
}

void TestDevice::Restart() {
    // Destroyed first, so two devices are never on one folder.
    _device.reset();
    _device = std::make_unique<engine::Device>(_profile);
}

}  // namespace vellumbra::testing
