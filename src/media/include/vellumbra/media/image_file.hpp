#pragma once

#include <filesystem>

#include "vellumbra/engine/image.hpp"
#include "vellumbra/engine/result.hpp"

namespace vellumbra::media {

// Loads a PNG or JPEG file (told apart by their signatures, not the file's
// name) and scales it down, keeping its aspect, so that its longer side is at
// most `maxLongerSide` pixels (4000x3000 loads as 1024x768); smaller images
// keep their size, and a `maxLongerSide` below 1 keeps every size. The file
// is read only up to limits.MaxBytes, and the decoders check the size in its
// header before allocating the pixels. Errors name the path and the reason.
engine::Result<engine::Image> LoadImageFile(const std::filesystem::path& path,
                                            int maxLongerSide = 1024,
                                            const engine::ImageLimits& limits = {});

}  // namespace vellumbra::media
