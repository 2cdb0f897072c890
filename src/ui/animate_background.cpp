/*
 * Recomputes a picture's texture offset from the clock each frame, so uneven frame times add no
 * drift.
 */
#include "ui/animate_background.hpp"

namespace vellumbra {

void AnimateBackground::OnStart() {
    _offset = engine::Vector2(0.0f);
    _bgImage = Object().GetComponent<engine::ImageElement>();
    if (_bgImage) {
        _bgImage->DecorativeMotion = true;
    }
}

void AnimateBackground::OnUpdate() {
    const double time = GetDevice().GetClock().Time();
    // Changing scrollSpeed at 100 s from 0.1 to 0.2 makes the offset jump from 10 to 20.
    _offset = engine::Vector2(static_cast<float>(time * scrollSpeed), 0.0f);
    if (_bgImage) {
        _bgImage->TextureOffset = _offset;
    }
}

}  // namespace vellumbra
