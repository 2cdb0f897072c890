#pragma once

#include <functional>

#include "vellumbra/engine/image.hpp"
#include "vellumbra/engine/result.hpp"

namespace vellumbra::engine {

class Device;

// Copies what the screen shows into an image (`device.Service<ScreenCapture>()`).
// Only a renderer has pixels: the app installs a provider that reads its last
// drawn frame; without one (a headless device) every capture fails.
class ScreenCapture {
public:
    // Reads the whole screen as drawn (row 0 at the top, like every Image).
    using PixelProvider = std::function<Result<Image>()>;

    explicit ScreenCapture(Device&) {}

    // Null removes the provider.
    void SetPixelProvider(PixelProvider provider) { _provider = std::move(provider); }
    bool HasPixelProvider() const { return static_cast<bool>(_provider); }

    // The screen's pixels, or the error "no renderer" when no provider is
    // installed; a provider's own error is passed on, and an empty image from it
    // is an error too. Nothing is retried.
    Result<Image> Capture() const;

private:
    PixelProvider _provider;
};

}  // namespace vellumbra::engine
