#pragma once

#include "platform/engine.hpp"

namespace vellumbra {

// On a picture element: scrolls its repeating texture sideways at a constant
// speed, the offset being (game time since start-up x scrollSpeed, 0).
class AnimateBackground : public engine::Component {
public:
    // Scene setting, in texture widths per second.
    float scrollSpeed = 0.0f;

    engine::Vector2 Offset() const { return _offset; }

protected:
    void OnStart() override;
    void OnUpdate() override;

private:
    engine::Handle<engine::ImageElement> _bgImage;
    engine::Vector2 _offset{0.0f};
};

}  // namespace vellumbra
