#pragma once

#include <string>

#include "objects/selection_manager.hpp"

namespace vellumbra {

// Selects the first collider the ray hits, at any distance, when its object
// bears `selectableTag`; anything else in front hides what lies behind it.
// Trigger volumes are passed through: they are regions, not things to select.
class RayCastBasedTagSelector : public ISelector {
public:
    static constexpr const char* DEFAULT_TAG = "Selectable";

    std::string selectableTag = DEFAULT_TAG;

    void Check(const engine::Ray& ray) override;
    engine::Handle<engine::SceneObject> GetSelection() const override { return _selection; }

private:
    engine::Handle<engine::SceneObject> _selection;
};

}  // namespace vellumbra
