/*
 * Keeps the object of the first collider hit only if its tag matches.
 */
#include "objects/ray_cast_based_tag_selector.hpp"

#include <limits>

namespace vellumbra {

void RayCastBasedTagSelector::Check(const engine::Ray& ray) {
    // Cleared before the cast, so a miss or a wrong tag leaves no selection from an earlier check.
    _selection = {};
    const std::optional<engine::RaycastHit> hit =
        GetDevice().Service<engine::PhysicsWorld>().Raycast(
            ray.Origin, ray.Direction, std::numeric_limits<float>::infinity(),
            engine::LayerTable::DEFAULT_RAYCAST_MASK, engine::TriggerHits::Ignore);
    if (hit && hit->Object && hit->Object->CompareTag(selectableTag)) {
        _selection = hit->Object;
    }
}

}  // namespace vellumbra
