/*
 * Projects a world point to the screen each frame, moves the panel there and shows or hides it
 * through its opacity group.
 */
#include "ui/world_anchored_panel.hpp"

#include <algorithm>

namespace vellumbra {

void WorldAnchoredPanel::OnUpdate() {
    auto element = Object().GetComponent<engine::RectElement>();
    auto camera = engine::Camera::Main(GetDevice());
    if (!element || !camera || !_target) {
        return;
    }
    const engine::Vector3 screen = camera->WorldToScreenPoint(_target->Position() + _offset);
    const engine::ScreenRect bounds = engine::ScreenBounds(GetDevice());
    // The larger limit wins: with a near plane of 0.3 and a minimum of 0.5, a point at 0.4 is
    // hidden.
    _isOnScreen = screen.z > std::max(camera->NearClip, _minimumDepth) &&
                  bounds.Contains(engine::Vector2(screen.x, screen.y));
    if (_isOnScreen) {
        // Placement is by the minimum corner, so half the size is subtracted: centre (400, 300)
        // and size (200, 100) give (300, 250).
        element->PlaceMinAt(engine::Vector2(screen.x, screen.y) - element->WorldRect().Size * 0.5f);
    }
    if (auto group = Object().GetComponent<engine::OpacityGroup>()) {
        group->Opacity = _isOnScreen ? 1.0f : 0.0f;
        group->Interactable = _isOnScreen;
        group->BlocksInput = _isOnScreen;
    }
}

}  // namespace vellumbra
