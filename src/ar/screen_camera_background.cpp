#include "ar/screen_camera_background.hpp"

namespace vellumbra {

void ScreenCameraBackground::OnCreate() {
    _mainCamera = engine::Camera::Main(GetDevice());
    if (!_mainCamera) {
        _mainCamera = Object().GetComponent<engine::Camera>();
    }
}

void ScreenCameraBackground::OnEnable() {
    // Enabling can come before the creation hook's lookup found a camera that
    // was made later.
    if (!_mainCamera) {
        _mainCamera = engine::Camera::Main(GetDevice());
    }
    if (_mainCamera) {
        _mainCamera->Clear = engine::CameraClear::SkyBox;
    }
}

}  // namespace vellumbra
