#include "ui/ignore_ui_raycast_when_inactive.hpp"

namespace vellumbra {

bool IgnoreUiRaycastWhenInactive::CountsHit(engine::Vector2) const {
    return Object().ActiveInHierarchy();
}

void IgnoreUiRaycastWhenInactive::OnCreate() {
    _element = Object().GetComponent<engine::RectElement>();
    if (!_element) {
        GetDevice().GetLog().Warning(
            "IgnoreUiRaycastWhenInactive on \"{}\" has no UI element to filter", Object().Name());
        return;
    }
    engine::Handle<IgnoreUiRaycastWhenInactive> self(this);
    _element->SetHitFilter([self](engine::Vector2 point) {
        // The element may outlive the component by a frame: a removed filter
        // has no say.
        return !self || !self->IsEnabled() || self->CountsHit(point);
    });
}

void IgnoreUiRaycastWhenInactive::OnDestroy() {
    if (_element) {
        _element->SetHitFilter({});
    }
}

}  // namespace vellumbra
