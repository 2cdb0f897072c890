#pragma once

#include "app/frame_pacer.hpp"
#include "app/render/frame_fingerprint.hpp"
#include "app/render/frame_target.hpp"
#include "app/render/scene_renderer.hpp"
#include "app/ui_draw/ui_drawer.hpp"

namespace vellumbra::app {

// One whole frame of a device: the scene, then the UI over it, into the
// client's own framebuffer. Installs itself as the device's screen-capture
// provider and takes it away again when it goes. Needs a current OpenGL 3.3
// context for its whole life.
class FrameDrawer {
public:
    explicit FrameDrawer(engine::Device& device) : _device(device) {}
    ~FrameDrawer();
    FrameDrawer(const FrameDrawer&) = delete;
    FrameDrawer& operator=(const FrameDrawer&) = delete;

    engine::Status Initialize();
    // Draws at the device's Screen size; `seconds` is real time. A frame that
    // would look exactly as the last one drawn is not drawn again (the target
    // keeps it); false then, and there is nothing new to present.
    bool Draw(double seconds);
    const FrameTarget& Target() const { return _target; }
    // The window lost or resized its picture, or a benchmark times every frame.
    RedrawPolicy& Redraws() { return _redraws; }
    // How often decorative motion moves while the user is idle.
    DecorativeMotionPacer& Decorations() { return _decorations; }

private:
    engine::Device& _device;
    SceneRenderer _scene;
    UiDrawer _ui;
    FrameTarget _target;
    RedrawPolicy _redraws;
    DecorativeMotionPacer _decorations;
    bool _ready = false;
};

}  // namespace vellumbra::app
