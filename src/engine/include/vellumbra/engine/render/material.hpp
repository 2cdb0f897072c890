#pragma once

#include <memory>
#include <string>

#include "vellumbra/engine/image.hpp"
#include "vellumbra/engine/math.hpp"

namespace vellumbra::engine {

// How the app shades a renderer: a colour and a main texture. Materials are
// shared by every renderer given the same one (held by shared_ptr), so a change
// shows on all of them; Renderer::Material() gives one renderer its own copy.
struct Material {
    std::string Name{};
    Vector4 Color{1.0f, 1.0f, 1.0f, 1.0f};  // RGBA, 0 to 1
    // Shared and never changed through the material; none draws plain Color.
    std::shared_ptr<const Image> MainTexture{};
    // In texture widths and heights; the texture repeats.
    Vector2 TextureOffset{0.0f};
    Vector2 TextureScale{1.0f};
};

}  // namespace vellumbra::engine
