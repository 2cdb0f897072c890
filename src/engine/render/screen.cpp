/*
 * Keeps a valid screen size and the UI scale derived from it; a refused size leaves both as they
 * were.
 */
#include "vellumbra/engine/render/screen.hpp"

#include <cmath>

#include "vellumbra/engine/device.hpp"

namespace vellumbra::engine {

void Screen::SetSize(int width, int height) {
    if (width < 1 || height < 1) {
        _device.GetLog().Error("Screen: size {}x{} refused; it stays {}x{}", width, height, _width,
                               _height);
        return;
    }
    _width = width;
    _height = height;
    _uiScale = UiScaleFor(width, height);
}

// Gives 1 at the reference size. Four times the width at the reference height gives sqrt(4 * 1) =
// 2.
float Screen::UiScaleFor(int width, int height) {
    // exp((log(w / W) + log(h / H)) / 2), the geometric mean of the ratios.
    return std::sqrt(static_cast<float>(width) / REFERENCE_WIDTH *
                     (static_cast<float>(height) / REFERENCE_HEIGHT));
}

}  // namespace vellumbra::engine
