#pragma once

#include <string>
#include <vector>

#include "objects/selection_manager.hpp"

namespace vellumbra {

// A candidate of a ResponsiveSelector: it shows its alignment with the last
// ray checked on its label, with three decimals and a dot.
class Selectable : public engine::Component {
public:
    engine::Handle<engine::Label> lookPercentageLabel;
    // The cosine between the last ray and the direction from the ray's origin
    // to this object, -1 to 1; 0 when either direction is zero.
    float LookPercentage = 0.0f;

    // `value` as the label shows it: three decimals, a dot, whatever the locale.
    static std::string FormatLookPercentage(float value);

protected:
    void OnUpdate() override;
};

// Selects the listed Selectable whose direction from the ray's origin lies
// closest to the ray's direction, within the cone of `threshold` (0.97 is
// about 14 degrees); of equal alignments the earlier in the list. Every
// candidate's LookPercentage is updated at each check, selected or not.
class ResponsiveSelector : public ISelector {
public:
    static constexpr float DEFAULT_THRESHOLD = 0.97f;

    std::vector<engine::Handle<Selectable>> selectables;
    float threshold = DEFAULT_THRESHOLD;

    void Check(const engine::Ray& ray) override;
    engine::Handle<engine::SceneObject> GetSelection() const override { return _selection; }

    // The cosine between `direction` and the way from `origin` to `target`; 0
    // when either is zero or the result is not finite.
    static float Alignment(const engine::Vector3& origin, const engine::Vector3& direction,
                           const engine::Vector3& target);

private:
    engine::Handle<engine::SceneObject> _selection;
};

}  // namespace vellumbra
