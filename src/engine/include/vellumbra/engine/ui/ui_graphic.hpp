#pragma once

#include "vellumbra/engine/component.hpp"
#include "vellumbra/engine/math.hpp"

namespace vellumbra::engine {

// Base of the widgets the app draws in an element's rectangle (pictures and
// labels). An element is found by hit tests only when its object carries an
// enabled graphic or control: a bare RectElement is a layout container that
// input passes through.
class UiGraphic : public Component {
public:
    explicit UiGraphic(Vector4 color = Vector4(1.0f)) : Color(color) {}

    // RGBA, 0 to 1, multiplied with the opacity of the groups above.
    Vector4 Color;
};

}  // namespace vellumbra::engine
