// PNG decoding and encoding on libpng. libpng reports errors by longjmp, so
// the functions that call setjmp hold only pointers and plain values: a
// longjmp past a live C++ object would skip its destructor. Buffers are owned
// by the calling functions, outside the setjmp frames.

#include <fmt/format.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "vellumbra/engine/image.hpp"

namespace vellumbra::engine {

namespace {

// The upper bound on one chunk's allocation, 8 * 1048576 = 8388608 bytes. DecodePng lowers it
// further when limits.MaxBytes is smaller.
constexpr std::size_t MAX_CHUNK_BYTES = 8u << 20;
constexpr std::uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Shared by libpng's error and I/O callbacks; trivially destructible.
struct Context {
    const std::uint8_t* Input = nullptr;
    std::size_t InputSize = 0;
    // How many bytes of Input libpng has taken. It never passes InputSize, and OnRead's
    // subtraction depends on that.
    std::size_t Offset = 0;
    // Set by EncodePng to a vector in its own frame; it stays null while decoding, where OnWrite
    // is not installed.
    std::vector<std::uint8_t>* Output = nullptr;
    // A fixed array needs no allocation and no destructor. Longer messages are cut to 199
    // characters and a terminator.
    char Message[200] = {};
};

// Copies the text, because libpng may have built it in a local buffer that is gone once OnError
// jumps.
void StoreMessage(Context* context, const char* message) {
    std::snprintf(context->Message, sizeof context->Message, "%s",
                  message != nullptr ? message : "unknown libpng error");
}

// libpng's default handlers print to stderr; ours keep the first message for
// the returned error and print nothing.
void OnError(png_structp png, png_const_charp message) {
    StoreMessage(static_cast<Context*>(png_get_error_ptr(png)), message);
    // libpng requires that its error handler not return. The jump makes setjmp yield 1 in
    // whichever of ReadHeader, ReadPixels or WriteImage is running; that function returns false
    // and its caller reads Message.
    png_longjmp(png, 1);
}

// Warnings are dropped, so the work goes on and Message holds error text only.
void OnWarning(png_structp, png_const_charp) {}

void OnRead(png_structp png, png_bytep data, png_size_t length) {
    auto* context = static_cast<Context*>(png_get_io_ptr(png));
    // Comparing with what is left avoids the sum Offset + length, which could wrap. With 100 bytes
    // of input and Offset 90, a request for 20 fails because 20 > 10. png_error does not return,
    // so the copy below is not reached.
    if (length > context->InputSize - context->Offset) {
        png_error(png, "truncated");
    }
    std::memcpy(data, context->Input + context->Offset, length);
    context->Offset += length;
}

void OnWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* context = static_cast<Context*>(png_get_io_ptr(png));
    bool failed = false;
    // Growing the vector can throw, and an exception must not travel through libpng's C frames. A
    // failed allocation is turned into a flag and then into a libpng error.
    try {
        context->Output->insert(context->Output->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        failed = true;
    }
    // Outside the handler: jumping out of a catch block would leak the
    // exception.
    if (failed) {
        png_error(png, "out of memory");
    }
}

// Nothing is buffered outside the vector, so there is nothing to flush. The empty function is
// still needed: given a null one, libpng may fall back to its stdio flush and treat the Context as
// a FILE.
void OnFlush(png_structp) {}

// The caller must provide four readable bytes. Each is widened to 32 bits unsigned first, since a
// plain byte would be promoted to int and a top byte of 0x80 or more would reach the sign bit.
// Bytes 00 00 01 2C give 256 + 44 = 300.
std::uint32_t ReadBigEndian(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

struct Layout {
    png_uint_32 Width = 0;
    png_uint_32 Height = 0;
    // 1 for a plain image, 7 for an interlaced one.
    int Passes = 1;
    png_size_t RowBytes = 0;
};

// Reads up to the first image data and sets up the conversion to RGBA8.
bool ReadHeader(png_structp png, png_infop info, Layout* layout) {
    // An error in any libpng call below lands here. The jump target is valid only while this
    // function's frame exists, which is why ReadPixels and WriteImage each set their own.
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_read_info(png, info);
    // Colour type and depth are taken before png_read_update_info, which rewrites them to the
    // converted format. The choices below need the file's own values.
    const int colorType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    const bool hasTransparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(png);
    }
    // Scales the values to the full range as well as unpacking them: a 4-bit 7 becomes 7 * 17 =
    // 119.
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) {
        png_set_expand_gray_1_2_4_to_8(png);
    }
    if (hasTransparency) {
        png_set_tRNS_to_alpha(png);
    }
    // Scales with rounding instead of dropping the low byte: 0x00FF becomes 1, not 0.
    if (bitDepth == 16) {
        png_set_scale_16(png);
    }
    if ((colorType & PNG_COLOR_MASK_COLOR) == 0) {
        png_set_gray_to_rgb(png);
    }
    // Adds opaque alpha only if neither an alpha channel nor tRNS supplies one. Placing it after
    // the colour gives the byte order R, G, B, A.
    if ((colorType & PNG_COLOR_MASK_ALPHA) == 0 && !hasTransparency) {
        png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    }
    layout->Passes = png_set_interlace_handling(png);
    // Must follow all the conversions above: it makes the row size below describe converted rows.
    // A 1-bit gray image 10 pixels wide goes from 2 bytes a row to 40.
    png_read_update_info(png, info);
    layout->Width = png_get_image_width(png, info);
    layout->Height = png_get_image_height(png, info);
    layout->RowBytes = png_get_rowbytes(png, info);
    return true;
}

// Every pass writes into the same rows; libpng merges interlaced passes.
bool ReadPixels(png_structp png, const Layout* layout, std::uint8_t* pixels) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    for (int pass = 0; pass < layout->Passes; ++pass) {
        for (png_uint_32 y = 0; y < layout->Height; ++y) {
            png_read_row(png, pixels + std::size_t{y} * layout->RowBytes, nullptr);
        }
    }
    // Reading on to IEND makes a file cut off after its image data an error.
    png_read_end(png, nullptr);
    return true;
}

// Relies on EncodePng having checked that Pixels holds exactly width * height * 4 bytes, as the
// row pointer advances without a bounds check.
bool WriteImage(png_structp png, png_infop info, const Image* image) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    const auto width = static_cast<png_uint_32>(image->Width);
    const auto height = static_cast<png_uint_32>(image->Height);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const std::uint8_t* row = image->Pixels.data();
    for (png_uint_32 y = 0; y < height; ++y, row += std::size_t{width} * 4) {
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    return true;
}

Error DecodeError(std::string_view reason) {
    return Error{fmt::format("Cannot decode PNG: {}", reason)};
}

}  // namespace

// Cheap checks on the raw bytes come first, so an oversized or foreign file is refused before
// libpng is set up. ReadHeader then runs before the pixel buffer is allocated, so its size comes
// from dimensions that passed ImageSizeError.
Result<Image> DecodePng(std::span<const std::uint8_t> bytes, const ImageLimits& limits) {
    if (bytes.size() > limits.MaxBytes) {
        return DecodeError(
            fmt::format("{} bytes is more than the limit of {}", bytes.size(), limits.MaxBytes));
    }
    if (bytes.size() < sizeof SIGNATURE ||
        !std::equal(std::begin(SIGNATURE), std::end(SIGNATURE), bytes.begin())) {
        return DecodeError("not a PNG (bad signature)");
    }
    // The size is checked here from the raw header too, so that the error
    // names the size; libpng's own limits below are the backstop.
    if (bytes.size() >= 24 && std::memcmp(bytes.data() + 12, "IHDR", 4) == 0) {
        auto reason =
            ImageSizeError(ReadBigEndian(bytes.data() + 16), ReadBigEndian(bytes.data() + 20), limits);
        if (!reason.empty()) {
            return DecodeError(reason);
        }
    }

    // libpng keeps this address for its error and read callbacks, so the context must outlive the
    // read struct.
    Context context;
    context.Input = bytes.data();
    context.InputSize = bytes.size();
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &context, OnError, OnWarning);
    if (png == nullptr) {
        return DecodeError("out of memory");
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return DecodeError("out of memory");
    }
    png_set_read_fn(png, &context, OnRead);
    // A negative limit would turn into a huge unsigned one, -1 into 4294967295, so anything below
    // 1 is raised to 1.
    png_set_user_limits(png, static_cast<png_uint_32>(std::max(limits.MaxWidth, 1)),
                        static_cast<png_uint_32>(std::max(limits.MaxHeight, 1)));
    png_set_chunk_malloc_max(png, std::min(limits.MaxBytes, MAX_CHUNK_BYTES));
    png_set_chunk_cache_max(png, 64);
    // Text and colour profile chunks are skipped without being decompressed.
    static constexpr png_byte IGNORED[] = "iCCP\0iTXt\0tEXt\0zTXt\0sPLT\0eXIf";
    // The count must match the list: six names of five bytes each, four letters and a zero, where
    // the literal's own terminator closes the last.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, IGNORED, 6);

    Layout layout;
    Result<Image> result = DecodeError("unknown");
    if (!ReadHeader(png, info, &layout)) {
        result = DecodeError(context.Message);
    } else if (auto reason = ImageSizeError(layout.Width, layout.Height, limits); !reason.empty()) {
        result = DecodeError(reason);
    } else if (layout.RowBytes != std::size_t{layout.Width} * 4) {
        result = DecodeError("unsupported pixel layout");
    } else {
        Image image;
        image.Width = static_cast<int>(layout.Width);
        image.Height = static_cast<int>(layout.Height);
        image.Pixels.resize(layout.RowBytes * layout.Height);
        if (ReadPixels(png, &layout, image.Pixels.data())) {
            result = std::move(image);
        } else {
            result = DecodeError(context.Message);
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return result;
}

Result<std::vector<std::uint8_t>> EncodePng(const Image& image) {
    if (image.IsEmpty()) {
        return Error{"Cannot encode an empty image as PNG"};
    }
    // Widened before multiplying: 30000 x 30000 x 4 is 3600000000, too large for a 32-bit int.
    const std::size_t expected =
        static_cast<std::size_t>(image.Width) * static_cast<std::size_t>(image.Height) * 4;
    if (image.Pixels.size() != expected) {
        return Error{fmt::format("Cannot encode a {}x{} image with {} bytes of pixels as PNG",
                                 image.Width, image.Height, image.Pixels.size())};
    }

    std::vector<std::uint8_t> output;
    Context context;
    context.Output = &output;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &context, OnError, OnWarning);
    if (png == nullptr) {
        return Error{"Cannot encode PNG: out of memory"};
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return Error{"Cannot encode PNG: out of memory"};
    }
    png_set_write_fn(png, &context, OnWrite, OnFlush);
    const bool written = WriteImage(png, info, &image);
    // Freed before the result is looked at, so success and failure share the cleanup. Message
    // lives in the Context and is still readable afterwards.
    png_destroy_write_struct(&png, &info);
    if (!written) {
        return Error{fmt::format("Cannot encode PNG: {}", context.Message)};
    }
    return output;
}

}  // namespace vellumbra::engine
