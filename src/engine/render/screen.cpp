#include "vellumbra/engine/render/screen.hpp"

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
}

}  // namespace vellumbra::engine
