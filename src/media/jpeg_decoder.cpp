// JPEG decoding on libjpeg. libjpeg reports errors through its error manager,
// which leaves by longjmp; the functions that call setjmp therefore hold only
// pointers and plain values (a longjmp past a live C++ object would skip its
// destructor), and every buffer belongs to DecodeJpeg, outside those frames.

#include "vellumbra/media/jpeg_decoder.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Apart from the standard headers: jpeglib.h needs FILE and size_t declared
// before it.
#include <jerror.h>
#include <jpeglib.h>

#include "jpeg_errors.hpp"

namespace vellumbra::media {

namespace {

using jpeg::ErrorManager;
using jpeg::Fail;
using jpeg::OnErrorExit;
using jpeg::OnOutputMessage;

// A progressive file may hold any number of scans, each a pass over the whole
// image; real encoders write about ten.
constexpr int MAX_SCANS = 500;
// Progressive decoding keeps every coefficient of the image: two bytes per
// sample, up to three full-size components, plus room for the working buffers.
constexpr std::size_t COEFFICIENT_BYTES_PER_PIXEL = 8;
constexpr std::size_t WORKING_BYTES = 16u << 20;

// libjpeg goes on after a warning with made-up data (grey blocks for a cut-off
// file), so every warning but stray bytes between segments is an error here.
void OnEmitMessage(j_common_ptr info, int level) {
    if (level >= 0) {
        return;
    }
    if (info->err->msg_code == JWRN_EXTRANEOUS_DATA) {
        ++info->err->num_warnings;
        return;
    }
    OnErrorExit(info);
}

void OnProgress(j_common_ptr info) {
    auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > MAX_SCANS) {
        char message[JMSG_LENGTH_MAX] = {};
        std::snprintf(message, sizeof message, "more than %d scans", MAX_SCANS);
        Fail(info, message);
    }
}

bool ReadHeader(jpeg_decompress_struct* info, ErrorManager* errors, const std::uint8_t* data,
                std::size_t size) {
    if (setjmp(errors->Jump)) {
        return false;
    }
    jpeg_create_decompress(info);
    jpeg_mem_src(info, data, static_cast<unsigned long>(size));
    jpeg_read_header(info, TRUE);
    return true;
}

// Decodes `components` samples per pixel into `rows`, one row after another.
bool ReadPixels(jpeg_decompress_struct* info, ErrorManager* errors, int components,
                std::uint8_t* rows) {
    if (setjmp(errors->Jump)) {
        return false;
    }
    const JDIMENSION width = info->image_width;
    const JDIMENSION height = info->image_height;
    jpeg_start_decompress(info);
    if (info->output_width != width || info->output_height != height ||
        info->output_components != components) {
        Fail(reinterpret_cast<j_common_ptr>(info), "unexpected output layout");
    }
    const std::size_t stride = std::size_t{width} * static_cast<std::size_t>(components);
    while (info->output_scanline < height) {
        JSAMPROW row = rows + std::size_t{info->output_scanline} * stride;
        if (jpeg_read_scanlines(info, &row, 1) != 1) {
            Fail(reinterpret_cast<j_common_ptr>(info), "truncated");
        }
    }
    jpeg_finish_decompress(info);
    return true;
}

engine::Error DecodeError(std::string_view reason) {
    return engine::Error{fmt::format("Cannot decode JPEG: {}", reason)};
}

// The decoder's state, released however decoding ends.
class Decompressor {
public:
    Decompressor() {
        std::memset(&_info, 0, sizeof _info);
        std::memset(&_errors, 0, sizeof _errors);
        _info.err = jpeg_std_error(&_errors.Base);
        _errors.Base.error_exit = OnErrorExit;
        _errors.Base.emit_message = OnEmitMessage;
        _errors.Base.output_message = OnOutputMessage;
        _progress.progress_monitor = OnProgress;
    }
    ~Decompressor() { jpeg_destroy_decompress(&_info); }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    jpeg_decompress_struct* Info() { return &_info; }
    ErrorManager* Errors() { return &_errors; }
    jpeg_progress_mgr* Progress() { return &_progress; }
    const char* Message() const { return _errors.Message; }

private:
    jpeg_decompress_struct _info;
    ErrorManager _errors;
    jpeg_progress_mgr _progress = {};
};

}  // namespace

engine::Result<engine::Image> DecodeJpeg(std::span<const std::uint8_t> bytes,
                                         const engine::ImageLimits& limits) {
    if (bytes.size() > limits.MaxBytes) {
        return DecodeError(
            fmt::format("{} bytes is more than the limit of {}", bytes.size(), limits.MaxBytes));
    }
    if (bytes.size() < 3 || bytes[0] != 0xff || bytes[1] != 0xd8 || bytes[2] != 0xff) {
        return DecodeError("not a JPEG (bad signature)");
    }

    Decompressor decoder;
    jpeg_decompress_struct* info = decoder.Info();
    if (!ReadHeader(info, decoder.Errors(), bytes.data(), bytes.size())) {
        return DecodeError(decoder.Message());
    }
    if (auto reason = engine::ImageSizeError(info->image_width, info->image_height, limits); !reason.empty()) {
        return DecodeError(reason);
    }
    int components = 3;
    switch (info->jpeg_color_space) {
        case JCS_GRAYSCALE:
            info->out_color_space = JCS_GRAYSCALE;
            components = 1;
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            return DecodeError("CMYK colour is not supported");
        default:
            info->out_color_space = JCS_RGB;
            break;
    }
    info->progress = decoder.Progress();
    const std::size_t pixels = std::size_t{info->image_width} * info->image_height;
    info->mem->max_memory_to_use = static_cast<long>(std::min<std::size_t>(
        pixels * COEFFICIENT_BYTES_PER_PIXEL + WORKING_BYTES, static_cast<std::size_t>(LONG_MAX)));

    std::vector<std::uint8_t> samples(pixels * static_cast<std::size_t>(components));
    if (!ReadPixels(info, decoder.Errors(), components, samples.data())) {
        return DecodeError(decoder.Message());
    }

    engine::Image image;
    image.Width = static_cast<int>(info->image_width);
    image.Height = static_cast<int>(info->image_height);
    image.Pixels.resize(pixels * 4);
    std::uint8_t* out = image.Pixels.data();
    const std::uint8_t* in = samples.data();
    for (std::size_t i = 0; i < pixels; ++i, out += 4, in += components) {
        out[0] = in[0];
        out[1] = components == 1 ? in[0] : in[1];
        out[2] = components == 1 ? in[0] : in[2];
        out[3] = 0xff;
    }
    return image;
}

}  // namespace vellumbra::media
