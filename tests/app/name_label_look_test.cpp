#include "app/ui_draw/name_label_look.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace vellumbra::app {
namespace {

TEST(NameLabelLookTest, HeightStaysReadableAndNearLabelsFade) {
    using S = NameLabelSizing;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float NaturalPixels;
        float Distance;
        float Pixels;
        float Opacity;
    } cases[] = {
        {2.0f, 30.0f, S::MIN_PIXELS, 1.0f},           // far away: not smaller than readable
        {24.0f, 3.0f, 24.0f, 1.0f},                   // in between: as perspective gives
        {300.0f, 1.5f, S::MAX_PIXELS, 1.0f},          // close: not a wall of text
        {400.0f, S::FADE_NEAR, S::MAX_PIXELS, 0.0f},  // at the eye: gone
        {400.0f, 0.1f, S::MAX_PIXELS, 0.0f},
        {400.0f, (S::FADE_NEAR + S::FADE_FAR) / 2, S::MAX_PIXELS, 0.5f},
        {nan, nan, S::MAX_PIXELS, 1.0f},  // a broken pose draws a plain label
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Distance);
        NameLabelLook look = S::LookAt(c.NaturalPixels, c.Distance);
        EXPECT_FLOAT_EQ(look.PixelHeight, c.Pixels);
        EXPECT_NEAR(look.Opacity, c.Opacity, 1e-6f);
    }
}

}  // namespace
}  // namespace vellumbra::app
