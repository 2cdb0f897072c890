// png_probe FILE: prints "WIDTHxHEIGHT COLOURS" for a PNG, COLOURS being the
// number of distinct pixel values (capped at 1000), so a shell script can tell
// a drawn frame from a blank one.

#include <cstdio>
#include <set>

#include "vellumbra/engine/files.hpp"
#include "vellumbra/engine/image.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: png_probe FILE\n", stderr);
        return 2;
    }
    auto bytes = vellumbra::engine::ReadFile(argv[1]);
    if (!bytes) {
        std::fprintf(stderr, "png_probe: %s\n", bytes.ErrorMessage().c_str());
        return 1;
    }
    auto image = vellumbra::engine::DecodePng(bytes.Value());
    if (!image) {
        std::fprintf(stderr, "png_probe: %s\n", image.ErrorMessage().c_str());
        return 1;
    }
    std::set<std::uint32_t> colours;
    const auto& pixels = image->Pixels;
    for (std::size_t i = 0; i + 3 < pixels.size() && colours.size() < 1000; i += 4) {
        colours.insert(static_cast<std::uint32_t>(pixels[i]) << 24 |
                       static_cast<std::uint32_t>(pixels[i + 1]) << 16 |
                       static_cast<std::uint32_t>(pixels[i + 2]) << 8 | pixels[i + 3]);
    }
    std::printf("%dx%d %zu\n", image->Width, image->Height, colours.size());
    return 0;
}
