#pragma once

#include "platform/engine.hpp"

namespace vellumbra {

// Filters the UI hit tests of the element on its object: a hit counts only
// while the element's object is active in the hierarchy. Installed as the
// element's hit filter when created and taken off when destroyed; while the
// component is disabled the filter has no say.
class IgnoreUiRaycastWhenInactive : public engine::Component {
public:
    // The filter's answer for a hit at `point` (screen pixels).
    bool CountsHit(engine::Vector2 point) const;

protected:
    void OnCreate() override;
    void OnDestroy() override;

private:
    engine::Handle<engine::RectElement> _element;
};

}  // namespace vellumbra
