/*
 * Stores images as four bytes per pixel, row after row without padding, and creates, accesses,
 * resamples and size-checks them. Pixel access and resizing share one offset calculation, so the
 * layout is fixed in a single place. Resizing first builds a weight list for each axis, then
 * combines one row list and one column list for each output pixel. Unusable dimensions yield an
 * empty image rather than an error. The size limits are applied only by the function that takes
 * them, so creating or resizing an image does not consult them.
 */
#include "vellumbra/engine/image.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

#include <fmt/format.h>

namespace vellumbra::engine {

namespace {

// Widens before multiplying so large images do not overflow int. With a width of 10, pixel (3, 2)
// starts at (2 * 10 + 3) * 4 = 92; passing x = 0 and y = Height gives the byte size of the whole
// image.
std::size_t PixelOffset(const Image& image, int x, int y) {
    return (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.Width) +
            static_cast<std::size_t>(x)) *
           4;
}

// The coordinate tests come first: once they pass, both dimensions are at least 1, so the last
// pixel's offset cannot be computed from -1. The size test catches a buffer too short for its
// stated dimensions.
bool IsInside(const Image& image, int x, int y) {
    return x >= 0 && y >= 0 && x < image.Width && y < image.Height &&
           image.Pixels.size() >= PixelOffset(image, image.Width - 1, image.Height - 1) + 4;
}

// One source pixel's share of an output pixel along one axis.
struct Tap {
    int Index;
    // The weights of one output position add up to 1, apart from rounding.
    double Weight;
};

// For each output position, the source positions it draws from. Shrinking
// averages the covered source interval (its weights are the overlaps);
// enlarging interpolates between the two nearest source pixel centres.
std::vector<std::vector<Tap>> AxisTaps(int source, int target) {
    std::vector<std::vector<Tap>> taps(static_cast<std::size_t>(target));
    const double scale = static_cast<double>(source) / target;
    for (int i = 0; i < target; ++i) {
        auto& list = taps[static_cast<std::size_t>(i)];
        if (target >= source) {
            // Going from 2 to 4 pixels, output 1 has its centre at 1.5 * 0.5 - 0.5 = 0.25, so it
            // takes 0.75 of pixel 0 and 0.25 of pixel 1. Output 0 would land at -0.25 and is
            // clamped to the edge pixel.
            double centre = std::clamp((i + 0.5) * scale - 0.5, 0.0, source - 1.0);
            int first = static_cast<int>(std::floor(centre));
            double fraction = centre - first;
            list.push_back({first, 1.0 - fraction});
            if (fraction > 0.0 && first + 1 < source) {
                list.push_back({first + 1, fraction});
            }
        } else {
            double low = i * scale;
            double high = (i + 1) * scale;
            int first = static_cast<int>(std::floor(low));
            // Going from 3 to 2 pixels, output 0 covers 0 to 1.5: pixels 0 and 1 with weights 2/3
            // and 1/3. The minimum stops rounding in `high` from reaching past the source.
            int last = std::min(source - 1, static_cast<int>(std::ceil(high)) - 1);
            for (int s = first; s <= last; ++s) {
                double overlap = std::min(high, s + 1.0) - std::max(low, static_cast<double>(s));
                if (overlap > 0.0) {
                    list.push_back({s, overlap / scale});
                }
            }
        }
    }
    return taps;
}

std::uint8_t ToByte(double value) {
    // Clamping comes before the cast, which would otherwise wrap a sum that ends up above 255.
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

}  // namespace

Image Image::Filled(int width, int height, std::array<std::uint8_t, 4> rgba) {
    Image image;
    if (width <= 0 || height <= 0) {
        return image;
    }
    image.Width = width;
    image.Height = height;
    image.Pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (std::size_t i = 0; i < image.Pixels.size(); i += 4) {
        std::copy(rgba.begin(), rgba.end(), image.Pixels.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return image;
}

std::array<std::uint8_t, 4> Image::PixelAt(int x, int y) const {
    assert(IsInside(*this, x, y) && "Image::PixelAt outside the image");
    // Still needed where NDEBUG removes the assertion; the caller then gets transparent black.
    if (!IsInside(*this, x, y)) {
        return {0, 0, 0, 0};
    }
    const std::uint8_t* pixel = Pixels.data() + PixelOffset(*this, x, y);
    return {pixel[0], pixel[1], pixel[2], pixel[3]};
}

void Image::SetPixel(int x, int y, std::array<std::uint8_t, 4> rgba) {
    assert(IsInside(*this, x, y) && "Image::SetPixel outside the image");
    if (!IsInside(*this, x, y)) {
        return;
    }
    std::copy(rgba.begin(), rgba.end(),
              Pixels.begin() + static_cast<std::ptrdiff_t>(PixelOffset(*this, x, y)));
}

Image Resize(const Image& image, int width, int height) {
    if (image.IsEmpty() || width <= 0 || height <= 0 ||
        image.Pixels.size() != PixelOffset(image, 0, image.Height)) {
        return {};
    }
    const auto columns = AxisTaps(image.Width, width);
    const auto rows = AxisTaps(image.Height, height);
    Image result;
    result.Width = width;
    result.Height = height;
    result.Pixels.resize(PixelOffset(result, 0, height));
    std::uint8_t* out = result.Pixels.data();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Colour is averaged weighted by alpha so that transparent pixels,
            // whose colour is meaningless, do not bleed into visible ones; the
            // plain average is kept for the case where nothing is visible.
            double alpha = 0.0;
            double weighted[3] = {0.0, 0.0, 0.0};
            double plain[3] = {0.0, 0.0, 0.0};
            for (const Tap& row : rows[static_cast<std::size_t>(y)]) {
                for (const Tap& column : columns[static_cast<std::size_t>(x)]) {
                    const double weight = row.Weight * column.Weight;
                    const std::uint8_t* pixel =
                        image.Pixels.data() + PixelOffset(image, column.Index, row.Index);
                    const double coverage = weight * pixel[3];
                    alpha += coverage;
                    for (int c = 0; c < 3; ++c) {
                        weighted[c] += coverage * pixel[c];
                        plain[c] += weight * pixel[c];
                    }
                }
            }
            for (int c = 0; c < 3; ++c) {
                // Equal shares of opaque 255 and transparent 0 give alpha 127.5 and colour 127.5 *
                // 255 / 127.5 = 255, so the colour is not darkened.
                out[c] = ToByte(alpha > 0.0 ? weighted[c] / alpha : plain[c]);
            }
            out[3] = ToByte(alpha);
            out += 4;
        }
    }
    return result;
}

std::string ImageSizeError(std::uint64_t width, std::uint64_t height, const ImageLimits& limits) {
    // A negative limit counts as 0; cast directly, it would become a huge unsigned value and admit
    // everything.
    if (width > static_cast<std::uint64_t>(std::max(limits.MaxWidth, 0)) ||
        height > static_cast<std::uint64_t>(std::max(limits.MaxHeight, 0))) {
        return fmt::format("{}x{} is larger than the limit of {}x{}", width, height,
                           limits.MaxWidth, limits.MaxHeight);
    }
    // Cannot overflow, because both factors have already been held to int limits.
    if (width * height > limits.MaxPixels) {
        return fmt::format("{}x{} is more than the limit of {} pixels", width, height,
                           limits.MaxPixels);
    }
    return {};
}

}  // namespace vellumbra::engine
