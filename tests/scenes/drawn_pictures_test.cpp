// The drawn icons and shapes: a ground that covers the middle and leaves the
// corners clear, and a symbol in the ink colour on it.

#include "scenes/drawn_pictures.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vellumbra::scenes {
namespace {

TEST(DrawnPictures, IconsShowTheirSymbolOnAGroundWithClearCorners) {
    const std::array<std::uint8_t, 3> ground{200, 40, 40};
    for (IconSymbol symbol : {IconSymbol::HELP, IconSymbol::INFO, IconSymbol::ALERT,
                              IconSymbol::ERROR, IconSymbol::MENU, IconSymbol::MENU_CLOSE}) {
        SCOPED_TRACE(static_cast<int>(symbol));
        auto icon = DrawnIcon(symbol, ground);
        ASSERT_TRUE(icon);
        ASSERT_EQ(icon->Width, 64);
        EXPECT_EQ(icon->PixelAt(0, 0)[3], 0) << "a corner is clear";
        int ink = 0;
        int covered = 0;
        for (int y = 0; y < icon->Height; ++y) {
            for (int x = 0; x < icon->Width; ++x) {
                const auto pixel = icon->PixelAt(x, y);
                covered += pixel[3] > 200 ? 1 : 0;
                ink += pixel[3] > 200 && pixel[1] > 200 ? 1 : 0;
            }
        }
        EXPECT_GT(covered, 64 * 64 / 3) << "the ground covers the middle";
        EXPECT_GT(ink, 30) << "the symbol shows";
        EXPECT_LT(ink, covered / 2) << "the symbol does not swallow its ground";
    }
    EXPECT_EQ(DrawnPicture(DrawnShape::NONE), nullptr);
    EXPECT_EQ(DrawnShapeForMesh("Cube"), DrawnShape::ROUNDED_SQUARE);
    EXPECT_EQ(DrawnShapeForMesh("Torus"), DrawnShape::NONE);
}

// A button's icon is its symbol alone: opaque ink where the symbol is, a clear
// ground around it (the button's own colour shows through), and each symbol
// a shape of its own.
TEST(DrawnPictures, ButtonGlyphsAreTheirSymbolOnAClearGround) {
    std::vector<std::vector<std::uint8_t>> coverages;
    for (IconSymbol symbol :
         {IconSymbol::MICROPHONE, IconSymbol::CAMERA, IconSymbol::FACE, IconSymbol::LOCK}) {
        SCOPED_TRACE(static_cast<int>(symbol));
        auto glyph = DrawnGlyph(symbol);
        ASSERT_TRUE(glyph);
        EXPECT_EQ(glyph->PixelAt(0, 0)[3], 0) << "a corner is clear";
        std::vector<std::uint8_t> coverage;
        int ink = 0;
        for (int y = 0; y < glyph->Height; ++y) {
            for (int x = 0; x < glyph->Width; ++x) {
                coverage.push_back(glyph->PixelAt(x, y)[3]);
                ink += coverage.back() > 200 ? 1 : 0;
            }
        }
        EXPECT_GT(ink, 64 * 64 / 12) << "the symbol shows";
        EXPECT_LT(ink, 64 * 64 / 2) << "the ground stays clear";
        coverages.push_back(std::move(coverage));
    }
    for (std::size_t a = 0; a < coverages.size(); ++a) {
        for (std::size_t b = a + 1; b < coverages.size(); ++b) {
            EXPECT_NE(coverages[a], coverages[b]) << a << " and " << b << " look alike";
        }
    }
}

}  // namespace
}  // namespace vellumbra::scenes
