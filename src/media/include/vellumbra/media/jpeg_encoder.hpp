#pragma once

#include <cstdint>
#include <vector>

#include "vellumbra/engine/image.hpp"
#include "vellumbra/engine/result.hpp"

namespace vellumbra::media {

inline constexpr int DEFAULT_JPEG_QUALITY = 90;

// Encodes as a baseline colour JPEG at `quality` (1 to 100; other values are
// taken as the nearest end). JPEG has no alpha: every pixel is written as if
// laid over black, so transparent areas come out dark. Fails for an empty
// image or one whose pixel buffer does not match its size.
engine::Result<std::vector<std::uint8_t>> EncodeJpeg(const engine::Image& image,
                                                     int quality = DEFAULT_JPEG_QUALITY);

}  // namespace vellumbra::media
