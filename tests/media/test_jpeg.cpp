/*
 * Makes JPEG input for tests and measures how far decoded pixels stray from their source.
 * EncodeTestJpeg turns four-byte pixels into a JPEG held in memory, Gradient supplies an image
 * that survives the compression well, and MaxDifference reduces a comparison to one number to hold
 * against a tolerance.
 */
#include "test_jpeg.hpp"

#include <jpeglib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace vellumbra::media::testing {

namespace {

// libjpeg requires that error_exit does not return to it, and abort keeps that rule.
[[noreturn]] void OnError(j_common_ptr info) {
    char message[JMSG_LENGTH_MAX] = {};
    (*info->err->format_message)(info, message);
    // The encoder is only given valid images; a failure is a broken test.
    std::fprintf(stderr, "test JPEG encoder: %s\n", message);
    std::abort();
}

}  // namespace

std::vector<std::uint8_t> EncodeTestJpeg(const engine::Image& image, JpegOptions options) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    // Set after jpeg_std_error, which fills in every handler and would overwrite this one, and
    // before jpeg_create_compress, which can already fail.
    errors.error_exit = OnError;
    jpeg_create_compress(&info);
    // A null buffer with size zero makes jpeg_mem_dest allocate the output itself and enlarge it
    // as needed; freeing it is then left to this function.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(image.Width);
    info.image_height = static_cast<JDIMENSION>(image.Height);
    int components = 3;
    switch (options.Colour) {
        case JpegOptions::Colour::Rgb:
            info.in_color_space = JCS_RGB;
            break;
        case JpegOptions::Colour::Grey:
            info.in_color_space = JCS_GRAYSCALE;
            components = 1;
            break;
        case JpegOptions::Colour::Cmyk:
            info.in_color_space = JCS_CMYK;
            components = 4;
            break;
    }
    info.input_components = components;
    // Reads in_color_space, so that must be set by now, and resets the other parameters, so
    // quality and progression have to follow.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, options.Quality, TRUE);
    if (options.Progressive) {
        jpeg_simple_progression(&info);
    }
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(image.Width) * components);
    for (int y = 0; y < image.Height; ++y) {
        const std::uint8_t* in =
            image.Pixels.data() + static_cast<std::size_t>(y) * image.Width * 4;
        for (int x = 0; x < image.Width; ++x) {
            for (int c = 0; c < components; ++c) {
                // Input pixels are four bytes apart whatever is written. For x = 2 and c = 1 in
                // RGB, in[9] goes to row[7]; the fourth byte is dropped except for CMYK.
                row[static_cast<std::size_t>(x * components + c)] = in[x * 4 + c];
            }
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    // `buffer` and `size` are final only after jpeg_finish_compress, and the bytes must be copied
    // before the free below.
    std::vector<std::uint8_t> bytes(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return bytes;
}

engine::Image Gradient(int width, int height) {
    engine::Image image = engine::Image::Filled(width, height, {0, 0, 0, 255});
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Width 5 gives 0, 63, 127, 191 and 255. The lower bound of 1 avoids dividing by zero
            // for a single column, which gets 0.
            const auto r = static_cast<std::uint8_t>(x * 255 / std::max(width - 1, 1));
            const auto g = static_cast<std::uint8_t>(y * 255 / std::max(height - 1, 1));
            image.SetPixel(x, y, {r, g, static_cast<std::uint8_t>(128), 255});
        }
    }
    return image;
}

// Compares the fourth channel too, and gives 0 for images without pixels. Bytes 250 and 3 differ
// by 247.
int MaxDifference(const engine::Image& a, const engine::Image& b) {
    int worst = 0;
    for (std::size_t i = 0; i < a.Pixels.size(); ++i) {
        worst = std::max(worst, std::abs(int{a.Pixels[i]} - int{b.Pixels[i]}));
    }
    return worst;
}

}  // namespace vellumbra::media::testing
