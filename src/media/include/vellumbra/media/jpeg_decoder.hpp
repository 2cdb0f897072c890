#pragma once

#include <cstdint>
#include <span>

#include "vellumbra/engine/image.hpp"
#include "vellumbra/engine/result.hpp"

namespace vellumbra::media {

// Decodes untrusted baseline or progressive JPEG bytes (colour or grey) to
// RGBA8 with opaque alpha. The byte limit is checked first and the size from
// the frame header before any pixel memory is allocated. Pixels come out as
// stored: the EXIF orientation tag and colour profiles are ignored, so a
// photo taken upright on a phone held sideways decodes lying on its side.
// CMYK and YCCK images are refused. Bytes that are not a complete, valid JPEG
// within the limits give an error naming the reason; nothing is printed.
engine::Result<engine::Image> DecodeJpeg(std::span<const std::uint8_t> bytes,
                                         const engine::ImageLimits& limits = {});

}  // namespace vellumbra::media
