#pragma once

#include <memory>

#include "vellumbra/engine/result.hpp"

namespace vellumbra::app {

// An OpenGL 3.3 core context without a window (EGL on Mesa's surfaceless
// platform), for drawing headless frames into a FrameTarget. Current on the
// calling thread for its life.
class OffscreenContext {
public:
    // Fails with the reason when EGL or a GL 3.3 core context is not there.
    static engine::Result<std::unique_ptr<OffscreenContext>> Create();
    ~OffscreenContext();
    OffscreenContext(const OffscreenContext&) = delete;
    OffscreenContext& operator=(const OffscreenContext&) = delete;

private:
    OffscreenContext() = default;

    void* _display = nullptr;
    void* _context = nullptr;
};

}  // namespace vellumbra::app
