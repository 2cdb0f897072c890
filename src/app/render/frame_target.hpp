#pragma once

#include "app/render/gl.hpp"
#include "vellumbra/engine/image.hpp"
#include "vellumbra/engine/result.hpp"

namespace vellumbra::app {

// The framebuffer every frame is drawn into (colour and depth). The window
// shows it by a copy to its own framebuffer; it keeps the last drawn frame
// until the next one, so screen capture reads what the user saw.
class FrameTarget {
public:
    FrameTarget() = default;
    ~FrameTarget();
    FrameTarget(const FrameTarget&) = delete;
    FrameTarget& operator=(const FrameTarget&) = delete;

    // Makes or resizes the buffers; false (with the reason logged by the
    // caller) when the driver refuses them.
    bool Resize(int width, int height);
    void Bind() const;
    // Copies the frame to the default framebuffer (the window).
    void PresentToWindow(int windowWidth, int windowHeight) const;
    // The last drawn frame, row 0 at the top.
    engine::Result<engine::Image> Read() const;

    int Width() const { return _width; }
    int Height() const { return _height; }

private:
    void Release();

    GLuint _framebuffer = 0;
    GLuint _color = 0;
    GLuint _depth = 0;
    int _width = 0;
    int _height = 0;
};

}  // namespace vellumbra::app
