/*
 * Owns an offscreen framebuffer with its colour and depth-stencil renderbuffers, and copies its
 * picture to the window or into an image. Resize must succeed before Bind and PresentToWindow are
 * of use; a zero `_framebuffer` marks the state without buffers, which Release restores. The GL
 * calls act on whichever context is current, so the one that made the buffers has to be current
 * whenever they are touched, in the destructor too.
 */
#include "app/render/frame_target.hpp"

#include <cstring>

namespace vellumbra::app {

FrameTarget::~FrameTarget() {
    Release();
}

void FrameTarget::Release() {
    if (_framebuffer != 0) {
        glDeleteFramebuffers(1, &_framebuffer);
        glDeleteRenderbuffers(1, &_color);
        glDeleteRenderbuffers(1, &_depth);
    }
    _framebuffer = _color = _depth = 0;
    _width = _height = 0;
}

bool FrameTarget::Resize(int width, int height) {
    // An unchanged size keeps the buffers and the picture in them; this path does not bind the
    // framebuffer, so drawing needs Bind first.
    if (width == _width && height == _height && _framebuffer != 0) {
        return true;
    }
    Release();
    glGenFramebuffers(1, &_framebuffer);
    glGenRenderbuffers(1, &_color);
    glGenRenderbuffers(1, &_depth);
    glBindRenderbuffer(GL_RENDERBUFFER, _color);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, _depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, _color);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, _depth);
    bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (!complete) {
        // Back to zero names and a 0x0 size, so Read reports an error and the next Resize tries
        // afresh.
        Release();
        return false;
    }
    _width = width;
    _height = height;
    return true;
}

void FrameTarget::Bind() const {
    glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
    glViewport(0, 0, _width, _height);
}

void FrameTarget::PresentToWindow(int windowWidth, int windowHeight) const {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, _framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, _width, _height, 0, 0, windowWidth, windowHeight, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

engine::Result<engine::Image> FrameTarget::Read() const {
    if (_framebuffer == 0) {
        return engine::Error{"nothing drawn yet"};
    }
    engine::Image image;
    image.Width = _width;
    image.Height = _height;
    const std::size_t row = static_cast<std::size_t>(_width) * 4;
    std::vector<std::uint8_t> bottomUp(row * static_cast<std::size_t>(_height));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, _framebuffer);
    // Rows come without padding, matching the `row` stride of four bytes a pixel.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, _width, _height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // GL's rows run bottom up; an Image's top down. The frame is opaque
    // whatever the blending left in alpha.
    image.Pixels.resize(bottomUp.size());
    // With a height of 3, image row 0 takes GL row 2, row 1 stays and row 2 takes GL row 0.
    for (int y = 0; y < _height; ++y) {
        std::memcpy(image.Pixels.data() + row * static_cast<std::size_t>(y),
                    bottomUp.data() + row * static_cast<std::size_t>(_height - 1 - y), row);
    }
    for (std::size_t i = 3; i < image.Pixels.size(); i += 4) {
        image.Pixels[i] = 255;
    }
    return image;
}

}  // namespace vellumbra::app
