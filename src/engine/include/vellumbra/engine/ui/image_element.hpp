#pragma once

#include <memory>

#include "vellumbra/engine/image.hpp"
#include "vellumbra/engine/math.hpp"
#include "vellumbra/engine/ui/ui_graphic.hpp"

namespace vellumbra::engine {

// A picture drawn over the element's rectangle, tinted by Color. The picture
// is shared and never changed through the element; none draws a plain
// rectangle of Color.
class ImageElement : public UiGraphic {
public:
    explicit ImageElement(std::shared_ptr<const Image> picture = nullptr,
                          Vector4 color = Vector4(1.0f))
        : UiGraphic(color), Picture(std::move(picture)) {}

    std::shared_ptr<const Image> Picture;
    // Offset of the picture's texture, in picture widths and heights; the
    // texture repeats, so scrolling by whole units shows the same picture.
    Vector2 TextureOffset{0.0f};
    // Draws the picture clipped to the largest circle inside the rectangle (a
    // round picture view); hit tests still use the whole rectangle.
    bool RoundMask = false;
    // The texture's motion is decoration only: a drawer may show it at a
    // lower rate while nobody uses the device, at the place the offset has
    // at that moment (the motion keeps its speed in time).
    bool DecorativeMotion = false;
};

}  // namespace vellumbra::engine
