#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace vellumbra::scenes {

// The onboarding slides' pictures, captured from the app itself
// (scripts/onboarding_pictures.sh) and built into the program: the PNG bytes
// of slide `index` in slide order (the avatars, the mode buttons, the key
// help), empty past the last.
std::span<const std::uint8_t> OnboardingPicturePng(std::size_t index);

// The asset name slide `index`'s decoded picture is registered under.
std::string OnboardingPictureAsset(std::size_t index);

}  // namespace vellumbra::scenes
