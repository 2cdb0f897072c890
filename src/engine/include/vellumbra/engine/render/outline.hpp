#pragma once

#include "vellumbra/engine/component.hpp"
#include "vellumbra/engine/math.hpp"

namespace vellumbra::engine {

// Asks the app to draw an outline around its object's renderers while it is
// switched on (the component's own switch) and active. A width of 0 draws
// nothing.
class Outline : public Component {
public:
    explicit Outline(float width = 2.0f) : _width(width) {}

    Vector4 Color{1.0f, 1.0f, 1.0f, 1.0f};  // RGBA, 0 to 1

    float Width() const { return _width; }
    // In pixels; negative counts as 0. Marks the outline for a redraw.
    void SetWidth(float width);
    // Flags that the outline's look changed, so the app rebuilds it.
    void RequestRedraw() { _redrawRequested = true; }
    // For the app: whether a redraw was requested since the last call.
    bool TakeRedrawRequest();
    bool IsDrawn() const { return IsActiveAndEnabled() && _width > 0.0f; }

private:
    float _width;
    bool _redrawRequested = true;
};

}  // namespace vellumbra::engine
