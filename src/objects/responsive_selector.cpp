#include "objects/responsive_selector.hpp"

#include <fmt/format.h>

#include <cmath>

namespace vellumbra {

std::string Selectable::FormatLookPercentage(float value) {
    // fmt never reads the locale unless asked to, unlike printf and streams.
    return fmt::format("{:.3f}", value);
}

void Selectable::OnUpdate() {
    if (lookPercentageLabel) {
        lookPercentageLabel->Text = FormatLookPercentage(LookPercentage);
    }
}

float ResponsiveSelector::Alignment(const engine::Vector3& origin, const engine::Vector3& direction,
                                    const engine::Vector3& target) {
    const engine::Vector3 toTarget = target - origin;
    const float directionLength = glm::length(direction);
    const float targetDistance = glm::length(toTarget);
    // A candidate at the ray's origin, or a zero ray, has no direction to
    // compare; normalising either would give NaN.
    if (!(directionLength > 0.0f) || !(targetDistance > 0.0f)) {
        return 0.0f;
    }
    const float alignment = glm::dot(direction / directionLength, toTarget / targetDistance);
    return std::isfinite(alignment) ? alignment : 0.0f;
}

void ResponsiveSelector::Check(const engine::Ray& ray) {
    _selection = {};
    float best = 0.0f;
    for (const engine::Handle<Selectable>& selectable : selectables) {
        if (!selectable) {
            continue;
        }
        const float alignment =
            Alignment(ray.Origin, ray.Direction, selectable->Object().Position());
        selectable->LookPercentage = alignment;
        if (alignment > best && alignment > threshold) {
            _selection = selectable->Object().Self();
            best = alignment;
        }
    }
}

}  // namespace vellumbra
