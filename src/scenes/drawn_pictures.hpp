#pragma once

#include <memory>
#include <string_view>

#include "platform/engine.hpp"

namespace vellumbra::scenes {

// Pictures the scenes draw themselves instead of loading: white shapes with
// soft (antialiased) edges on a transparent ground, tinted by the element's
// colour.
enum class DrawnShape {
    NONE,
    CIRCLE,
    ROUNDED_SQUARE,
    TALL_CAPSULE,
    DRUM,
};

// A new picture of `shape` (empty for NONE).
std::shared_ptr<const engine::Image> DrawnPicture(DrawnShape shape);
// The shape that pictures a mesh of the room's avatar in 2D: "Sphere" a
// circle, "Cube" a rounded square, "Capsule" a tall capsule, "Cylinder" a
// drum; NONE for any other mesh.
DrawnShape DrawnShapeForMesh(std::string_view mesh);

}  // namespace vellumbra::scenes
