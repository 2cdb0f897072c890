#pragma once

#include "vellumbra/engine/component.hpp"
#include "vellumbra/engine/math.hpp"
#include "vellumbra/engine/render/camera.hpp"

namespace vellumbra::xr {

// Draws the AR camera's image behind the scene of the Camera on its object.
// While enabled the camera clears to a solid colour that the app fills with
// the camera feed (FEED_COLOR where it has no picture, as the simulation);
// switching it off gives the camera back the background it had before.
class ArCameraBackground : public engine::Component {
public:
    static constexpr engine::Vector4 FEED_COLOR{0.25f, 0.25f, 0.25f, 1.0f};

    // Whether the camera currently shows the feed behind the scene.
    bool IsShowingFeed() const { return _isShowing; }

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    engine::CameraClear _savedClear = engine::CameraClear::SkyBox;
    engine::Vector4 _savedColor{0.0f};
    bool _isShowing = false;
};

}  // namespace vellumbra::xr
