#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "vellumbra/engine/result.hpp"

namespace vellumbra::engine {

// An RGBA image with 8 bits per channel and straight (not premultiplied) alpha.
struct Image {
    int Width = 0;
    int Height = 0;
    // Row-major, row 0 is the top row; Width * Height * 4 bytes.
    std::vector<std::uint8_t> Pixels;

    // An empty image when either size is not positive.
    static Image Filled(int width, int height, std::array<std::uint8_t, 4> rgba);

    bool IsEmpty() const { return Width <= 0 || Height <= 0; }
    // x and y must be inside the image; outside it gives transparent black in
    // release builds.
    std::array<std::uint8_t, 4> PixelAt(int x, int y) const;
    // x and y must be inside the image; outside it is ignored in release builds.
    void SetPixel(int x, int y, std::array<std::uint8_t, 4> rgba);
};

// Bounds on what DecodePng accepts, all checked before any pixel memory is
// allocated.
struct ImageLimits {
    int MaxWidth = 8192;
    int MaxHeight = 8192;
    std::size_t MaxPixels = 16u << 20;  // Width * Height
    std::size_t MaxBytes = 64u << 20;   // size of the encoded PNG
};

// Why an image of this size is refused by the limits ("8193x10 is larger
// than the limit of 8192x8192", ...), or empty when it fits. Decoders ask
// this of the size a header claims, before allocating anything.
std::string ImageSizeError(std::uint64_t width, std::uint64_t height, const ImageLimits& limits);

// Decodes untrusted PNG bytes of any colour type and bit depth (palette, grey,
// grey with alpha, RGB, RGBA; 1 to 16 bits; transparency chunks; interlaced)
// to RGBA8. Colour values are taken as stored: gamma and colour profile
// chunks are ignored. Bytes that are not a complete, valid PNG within the
// limits give an error naming the reason.
Result<Image> DecodePng(std::span<const std::uint8_t> bytes, const ImageLimits& limits = {});

// Encodes as an 8-bit RGBA PNG. Fails for an empty image or one whose pixel
// buffer does not match its size.
Result<std::vector<std::uint8_t>> EncodePng(const Image& image);

// A copy scaled to width x height; an empty image when the source is empty or
// either size is not positive.
// Each axis is filtered on its own terms: enlarging interpolates bilinearly
// between pixel centres, shrinking averages the source area each output pixel
// covers, so that large reductions do not alias. Colours are weighted by
// alpha, so fully transparent pixels do not tint their neighbours.
Image Resize(const Image& image, int width, int height);

}  // namespace vellumbra::engine
