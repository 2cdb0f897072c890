/*
 * Turns a file on disk into an image of bounded size. The capped read comes first, then the
 * leading bytes pick the decoder, and only a successfully decoded image reaches the scaling step.
 * A failure at any stage returns an error at once.
 */
#include "vellumbra/media/image_file.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "vellumbra/engine/files.hpp"
#include "vellumbra/media/jpeg_decoder.hpp"

namespace vellumbra::media {

namespace {

constexpr std::uint8_t PNG_SIGNATURE[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::uint8_t JPEG_SIGNATURE[] = {0xff, 0xd8, 0xff};

bool StartsWith(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> prefix) {
    // The size test has to come first: std::equal reads as many bytes as the prefix has, which
    // would run past the end of shorter content.
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

engine::Error LoadError(const std::filesystem::path& path, std::string_view reason) {
    return engine::Error{fmt::format("Cannot load '{}': {}", path.string(), reason)};
}

// The shorter side is rounded to the nearest pixel and never below one.
engine::Image FitWithin(engine::Image image, int maxLongerSide) {
    const int longer = std::max(image.Width, image.Height);
    if (maxLongerSide < 1 || longer <= maxLongerSide) {
        return image;
    }
    auto scaled = [&](int side) {
        // Adding half the divisor rounds to nearest, and 64 bits keep the product from overflowing
        // int. For 4000x1 at a limit of 1024, the height gives (1024 + 2000) / 4000 = 0, which the
        // next line raises to 1.
        const std::int64_t size =
            (std::int64_t{side} * maxLongerSide + longer / 2) / std::int64_t{longer};
        return static_cast<int>(std::max<std::int64_t>(size, 1));
    };
    return engine::Resize(image, scaled(image.Width), scaled(image.Height));
}

}  // namespace

engine::Result<engine::Image> LoadImageFile(const std::filesystem::path& path, int maxLongerSide,
                                            const engine::ImageLimits& limits) {
    auto bytes = engine::ReadFile(path, limits.MaxBytes);
    if (!bytes) {
        // The read error is passed on as it stands, without the prefix LoadError adds.
        return engine::Error{bytes.ErrorMessage()};
    }
    std::span<const std::uint8_t> content(bytes.Value());
    engine::Result<engine::Image> decoded = engine::Error{};
    if (StartsWith(content, PNG_SIGNATURE)) {
        decoded = engine::DecodePng(content, limits);
    } else if (StartsWith(content, JPEG_SIGNATURE)) {
        decoded = DecodeJpeg(content, limits);
    } else {
        return LoadError(path, "not a PNG or JPEG image");
    }
    if (!decoded) {
        return LoadError(path, decoded.ErrorMessage());
    }
    return FitWithin(std::move(decoded).Value(), maxLongerSide);
}

}  // namespace vellumbra::media
