#pragma once

#include <cstdint>
#include <vector>

#include "vellumbra/engine/image.hpp"

namespace vellumbra::media::testing {

struct JpegOptions {
    int Quality = 95;
    bool Progressive = false;
    enum class Colour { Rgb, Grey, Cmyk } Colour = Colour::Rgb;
};

// Encodes with libjpeg: grey takes the red channel, CMYK the four channels
// as they are. The pixels of `image` must match its size.
std::vector<std::uint8_t> EncodeTestJpeg(const engine::Image& image, JpegOptions options = {});

// A smooth pattern (no sharp edges, so JPEG keeps it close).
engine::Image Gradient(int width, int height);

// Largest difference of any channel between two images of the same size.
int MaxDifference(const engine::Image& a, const engine::Image& b);

}  // namespace vellumbra::media::testing
