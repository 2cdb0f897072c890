#pragma once

#include <cstddef>
#include <map>
#include <memory>

#include "app/render/gl.hpp"
#include "vellumbra/engine/image.hpp"

namespace vellumbra::app {

// GPU copies of the engine's images. Images are shared and never changed once
// made (materials and UI pictures say so), so one upload per image serves for
// its life; a copy goes when its image is gone.
class TextureCache {
public:
    TextureCache() = default;
    ~TextureCache();
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

    // The texture for the image (repeating, filtered), 0 for an empty one.
    GLuint For(const std::shared_ptr<const engine::Image>& image);
    // Frees the textures of images that no longer exist; once a frame.
    void DropUnused();
    std::size_t Count() const { return _textures.size(); }
    // Textures uploaded so far: a new upload may reuse a freed texture's id.
    std::size_t Uploads() const { return _uploads; }

private:
    struct Entry {
        std::weak_ptr<const engine::Image> Image;
        GLuint Texture = 0;
    };
    std::map<const engine::Image*, Entry> _textures;
    std::size_t _uploads = 0;
};

}  // namespace vellumbra::app
