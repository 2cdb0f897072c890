#pragma once

#include "vellumbra/engine/device.hpp"

namespace vellumbra::testing {

// A phone as the platform describes it: Android, not a desktop build.
inline engine::DeviceProfile PhoneProfile() {
    engine::DeviceProfile profile;
    profile.IsDesktopBuild = false;
    profile.IsAndroid = true;
    profile.DeviceModel = "Pixel 7";
    return profile;
}

// The development editor on a workstation.
inline engine::DeviceProfile EditorProfile() {
    engine::DeviceProfile profile;
    profile.IsDesktopBuild = false;
    profile.IsDevelopmentEditor = true;
    return profile;
}

}  // namespace vellumbra::testing
