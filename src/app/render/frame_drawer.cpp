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

bool FrameDrawer::Draw(double seconds) {
    engine::Screen& screen = _device.Service<engine::Screen>();
    const int width = _target.Width();
    const int height = _target.Height();
    if (!_target.Resize(screen.Width(), screen.Height())) {
        _device.GetLog().Error("No framebuffer of {}x{}; the frame is not drawn", screen.Width(),
                               screen.Height());
        return false;
    }
    if (width != _target.Width() || height != _target.Height()) {
        _redraws.Invalidate();  // a new framebuffer holds no picture yet
    }
    // A still picture costs a software renderer as much as a moving one: the
    // UI is laid out and the scene's inputs hashed first, and only a change
    // is drawn. Texture uploads count as a change, whatever the ids.
    Fingerprint print;
    print.Add(_ui.Prepare(_device, _scene.Textures(), _target.Width(), _target.Height(), seconds,
                          _decorations.MayMove(seconds)));
    print.Add(SceneFingerprint(_device));
    print.Add(_scene.Textures().Uploads());
    if (!_redraws.ShouldDraw(print.Value(), seconds)) {
        return false;
    }
    _target.Bind();
    _scene.Draw(_device, _target.Width(), _target.Height());
    _ui.Render();
    return true;
}

}  // namespace vellumbra::app
