/*
 * Bounds a label's pixel height and derives its opacity from its depth; non-finite input gives the
 * greatest height or full opacity.
 */
#include "app/ui_draw/name_label_look.hpp"

#include <algorithm>
#include <cmath>

namespace vellumbra::app {

NameLabelLook NameLabelSizing::LookAt(float naturalPixels, float distance) {
    NameLabelLook look;
    look.PixelHeight = std::isfinite(naturalPixels)
                           ? std::clamp(naturalPixels, MIN_PIXELS, MAX_PIXELS)
                           : MAX_PIXELS;
    const float t = std::isfinite(distance)
                        ? std::clamp((distance - FADE_NEAR) / (FADE_FAR - FADE_NEAR), 0.0f, 1.0f)
                        : 1.0f;
    // At 0.55 m t is 0.25, giving 0.0625 * 2.5, about 0.16.
    look.Opacity = t * t * (3.0f - 2.0f * t);
    return look;
}

}  // namespace vellumbra::app
