/*
 * Fetches an image from a supplied provider and turns a missing provider or an empty image into an
 * error result.
 */
#include "vellumbra/engine/render/screen_capture.hpp"

namespace vellumbra::engine {

Result<Image> ScreenCapture::Capture() const {
    if (!_provider) {
        return Error{"no renderer"};
    }
    Result<Image> captured = _provider();
    if (captured && captured->IsEmpty()) {
        return Error{"the renderer gave an empty image"};
    }
    return captured;
}

}  // namespace vellumbra::engine
