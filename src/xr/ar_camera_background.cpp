/*
 * Swaps the camera's clear mode and background colour for a solid feed colour while enabled, and
 * puts the saved values back on disable.
 */
#include "vellumbra/xr/ar_camera_background.hpp"

#include "vellumbra/engine/scene_object.hpp"

namespace vellumbra::xr {

void ArCameraBackground::OnEnable() {
    auto camera = Object().GetComponent<engine::Camera>();
    if (!camera) {
        return;
    }
    _savedClear = camera->Clear;
    _savedColor = camera->BackgroundColor;
    camera->Clear = engine::CameraClear::SolidColor;
    camera->BackgroundColor = FEED_COLOR;
    _isShowing = true;
}

void ArCameraBackground::OnDisable() {
    auto camera = Object().GetComponent<engine::Camera>();
    // Without the flag, a disable after an enable that found no camera would write back values
    // that were never saved.
    if (!camera || !_isShowing) {
        return;
    }
    camera->Clear = _savedClear;
    camera->BackgroundColor = _savedColor;
    _isShowing = false;
}

}  // namespace vellumbra::xr
