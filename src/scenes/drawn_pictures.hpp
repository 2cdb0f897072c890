#pragma once

#include <array>
#include <cstdint>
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

// The symbols of the icons the scenes draw for their pictured buttons.
enum class IconSymbol {
    NONE,
    HELP,        // "?" on a disc
    INFO,        // "i" on a disc
    ALERT,       // "!" on a triangle
    ERROR,       // a cross on a disc
    MENU,        // three bars
    MENU_CLOSE,  // a cross
    MICROPHONE,  // a capsule in its holder on a stand
    CAMERA,      // a camera body with its lens
    FACE,        // a smiling face
    LOCK,        // a padlock
};

// A new SIDE x SIDE icon: the symbol in `ink` over its ground in `ground`
// (a disc, a triangle for ALERT, a rounded square for the menu's), with soft
// edges on a transparent surround.
std::shared_ptr<const engine::Image> DrawnIcon(IconSymbol symbol,
                                               std::array<std::uint8_t, 3> ground,
                                               std::array<std::uint8_t, 3> ink = {255, 255, 255});

// A new SIDE x SIDE picture of the symbol alone, white with soft edges on a
// transparent ground: a button's icon, tinted by its element like the text.
std::shared_ptr<const engine::Image> DrawnGlyph(IconSymbol symbol);

// A new picture of `shape` (empty for NONE).
std::shared_ptr<const engine::Image> DrawnPicture(DrawnShape shape);
// The shape that pictures a mesh of the room's avatar in 2D: "Sphere" a
// circle, "Cube" a rounded square, "Capsule" a tall capsule, "Cylinder" a
// drum; NONE for any other mesh.
DrawnShape DrawnShapeForMesh(std::string_view mesh);

}  // namespace vellumbra::scenes
