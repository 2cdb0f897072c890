/*
 * Stores a width of at least zero, taking NaN as 0, and consumes redraw requests when read.
 */
#include "vellumbra/engine/render/outline.hpp"

#include <utility>

namespace vellumbra::engine {

void Outline::SetWidth(float width) {
    _width = width > 0.0f ? width : 0.0f;
    RequestRedraw();
}

bool Outline::TakeRedrawRequest() {
    return std::exchange(_redrawRequested, false);
}

}  // namespace vellumbra::engine
