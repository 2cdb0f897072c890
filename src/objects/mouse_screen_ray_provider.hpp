#pragma once

#include "objects/selection_manager.hpp"

namespace vellumbra {

// The ray from the device's main camera through the pointer's screen position.
// Without a main camera the ray has a zero direction and selects nothing.
class MouseScreenRayProvider : public IRayProvider {
public:
    engine::Ray CreateRay() override;
};

}  // namespace vellumbra
