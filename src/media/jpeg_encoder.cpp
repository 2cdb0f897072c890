// JPEG encoding on libjpeg. As in the decoder, libjpeg leaves on an error by
// longjmp, so the function that calls setjmp holds only plain values and
// pointers; every buffer belongs to EncodeJpeg, outside that frame.

#include "vellumbra/media/jpeg_encoder.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "jpeg_errors.hpp"

namespace vellumbra::media {

namespace {

using jpeg::ErrorManager;
using jpeg::OnErrorExit;
using jpeg::OnOutputMessage;

// Compresses `rgb` (width * height * 3 bytes, top row first) into the
// memory that libjpeg allocates in *out; the caller frees it.
bool Compress(jpeg_compress_struct* info, ErrorManager* errors, const std::uint8_t* rgb, int width,
              int height, int quality, unsigned char** out, unsigned long* outSize) {
    if (setjmp(errors->Jump)) {
        return false;
    }
    jpeg_mem_dest(info, out, outSize);
    info->image_width = static_cast<JDIMENSION>(width);
    info->image_height = static_cast<JDIMENSION>(height);
    info->input_components = 3;
    info->in_color_space = JCS_RGB;
    jpeg_set_defaults(info);
    jpeg_set_quality(info, quality, TRUE);
    jpeg_start_compress(info, TRUE);
    const std::size_t stride = static_cast<std::size_t>(width) * 3;
    while (info->next_scanline < info->image_height) {
        // libjpeg's row type is not const; it only reads the rows.
        JSAMPROW row = const_cast<std::uint8_t*>(rgb) + std::size_t{info->next_scanline} * stride;
        jpeg_write_scanlines(info, &row, 1);
    }
    jpeg_finish_compress(info);
    return true;
}

// The encoder's state and its output memory, released however encoding ends.
class Compressor {
public:
    Compressor() {
        std::memset(&_info, 0, sizeof _info);
        std::memset(&_errors, 0, sizeof _errors);
        _info.err = jpeg_std_error(&_errors.Base);
        _errors.Base.error_exit = OnErrorExit;
        _errors.Base.output_message = OnOutputMessage;
        jpeg_create_compress(&_info);
    }
    ~Compressor() {
        jpeg_destroy_compress(&_info);
        std::free(Output);
    }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    jpeg_compress_struct* Info() { return &_info; }
    ErrorManager* Errors() { return &_errors; }
    const char* Message() const { return _errors.Message; }

    unsigned char* Output = nullptr;
    unsigned long OutputSize = 0;

private:
    jpeg_compress_struct _info;
    ErrorManager _errors;
};

}  // namespace

engine::Result<std::vector<std::uint8_t>> EncodeJpeg(const engine::Image& image, int quality) {
    if (image.IsEmpty()) {
        return engine::Error{"Cannot encode JPEG: the image is empty"};
    }
    const std::size_t pixels =
        static_cast<std::size_t>(image.Width) * static_cast<std::size_t>(image.Height);
    if (image.Pixels.size() != pixels * 4) {
        return engine::Error{fmt::format("Cannot encode JPEG: {} bytes of pixels for a {}x{} image",
                                         image.Pixels.size(), image.Width, image.Height)};
    }
    if (image.Width > JPEG_MAX_DIMENSION || image.Height > JPEG_MAX_DIMENSION) {
        return engine::Error{fmt::format("Cannot encode JPEG: {}x{} is larger than JPEG allows",
                                         image.Width, image.Height)};
    }
    std::vector<std::uint8_t> rgb(pixels * 3);
    const std::uint8_t* in = image.Pixels.data();
    std::uint8_t* out = rgb.data();
    for (std::size_t i = 0; i < pixels; ++i, in += 4, out += 3) {
        const unsigned alpha = in[3];
        for (int c = 0; c < 3; ++c) {
            out[c] = static_cast<std::uint8_t>((in[c] * alpha + 127) / 255);
        }
    }
    Compressor encoder;
    if (!Compress(encoder.Info(), encoder.Errors(), rgb.data(), image.Width, image.Height,
                  std::clamp(quality, 1, 100), &encoder.Output, &encoder.OutputSize)) {
        return engine::Error{fmt::format("Cannot encode JPEG: {}", encoder.Message())};
    }
    return std::vector<std::uint8_t>(encoder.Output, encoder.Output + encoder.OutputSize);
}

}  // namespace vellumbra::media
