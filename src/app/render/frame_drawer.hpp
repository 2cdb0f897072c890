#pragma once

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
    // Draws at the device's Screen size; `seconds` is real time.
    void Draw(double seconds);
    const FrameTarget& Target() const { return _target; }

private:
    engine::Device& _device;
    SceneRenderer _scene;
    UiDrawer _ui;
    FrameTarget _target;
    bool _ready = false;
};

}  // namespace vellumbra::app
