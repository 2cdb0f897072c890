#pragma once

#include "vellumbra/engine/math.hpp"

namespace vellumbra::engine {

// A box aligned with the world axes: its centre and half its size on each axis.
struct Bounds {
    Vector3 Center{0.0f};
    Vector3 Extents{0.0f};

    Vector3 Min() const { return Center - Extents; }
    Vector3 Max() const { return Center + Extents; }
    Vector3 Size() const { return Extents * 2.0f; }
    // True for a point inside the box or on its faces.
    bool Contains(const Vector3& point) const;
};

}  // namespace vellumbra::engine
