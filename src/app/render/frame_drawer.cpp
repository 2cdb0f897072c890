#include "app/render/frame_drawer.hpp"

namespace vellumbra::app {

FrameDrawer::~FrameDrawer() {
    if (_ready) {
        _device.Service<engine::ScreenCapture>().SetPixelProvider(nullptr);
    }
}

engine::Status FrameDrawer::Initialize() {
    if (engine::Status status = _scene.Initialize(); !status) {
        return status;
    }
    if (engine::Status status = _ui.Initialize(_device.GetLog()); !status) {
        return status;
    }
    engine::Screen& screen = _device.Service<engine::Screen>();
    if (!_target.Resize(screen.Width(), screen.Height())) {
        return engine::Error{"the driver refused a framebuffer of the screen's size"};
    }
    _device.Service<engine::ScreenCapture>().SetPixelProvider([this] { return _target.Read(); });
    _ready = true;
    return {};
}

void FrameDrawer::Draw(double seconds) {
    engine::Screen& screen = _device.Service<engine::Screen>();
    if (!_target.Resize(screen.Width(), screen.Height())) {
        _device.GetLog().Error("No framebuffer of {}x{}; the frame is not drawn", screen.Width(),
                               screen.Height());
        return;
    }
    _target.Bind();
    _scene.Draw(_device, _target.Width(), _target.Height());
    _ui.Draw(_device, _scene.Textures(), _target.Width(), _target.Height(), seconds);
}

}  // namespace vellumbra::app
