#pragma once

#include "platform/engine.hpp"

namespace vellumbra {

// Keeps a screen-space panel over a point of the 3D scene: every frame its
// rectangle is centred on where `_target` (plus `_offset`, in metres in the
// world) appears on the main camera's screen. While that point is behind the
// camera the panel is see-through and takes no input, through the opacity
// group on its object.
class WorldAnchoredPanel : public engine::Component {
public:
    engine::Handle<engine::SceneObject> _target;
    engine::Vector3 _offset{0.0f};
    // Metres in front of the camera below which the panel is not shown.
    float _minimumDepth = 0.5f;

    // Whether the anchor point was on the screen, far enough in front, in the last frame.
    bool IsOnScreen() const { return _isOnScreen; }

protected:
    void OnUpdate() override;

private:
    bool _isOnScreen = false;
};

}  // namespace vellumbra
