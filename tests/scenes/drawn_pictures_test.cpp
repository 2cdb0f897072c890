// The drawn icons and shapes: a ground that covers the middle and leaves the
// corners clear, and a symbol in the ink colour on it.

#include "scenes/drawn_pictures.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vellumbra::scenes
