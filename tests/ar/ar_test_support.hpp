/*
 * Builds the device profiles that tests start from, setting just the fields that matter and
 * leaving the others at their defaults.
 */
#pragma once

#include "platform/engine.hpp"

namespace vellumbra::testing {

// A phone: not a desktop build, Android.
inline engine::DeviceProfile PhoneProfile() {
    engine::DeviceProfile profile;
    profile.IsDesktopBuild = false;
    profile.IsAndroid = true;
    profile.DeviceModel = "phone";
    return profile;
}

// Not a desktop build either; the editor flag sets it apart.
inline engine::DeviceProfile EditorProfile() {
    engine::DeviceProfile profile;
    profile.IsDesktopBuild = false;
    profile.IsDevelopmentEditor = true;
    return profile;
}

}  // namespace vellumbra::testing
