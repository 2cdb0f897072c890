#include "app/render/texture_cache.hpp"

namespace vellumbra::app {

TextureCache::~TextureCache() {
    for (auto& [key, entry] : _textures) {
        glDeleteTextures(1, &entry.Texture);
    }
}

GLuint TextureCache::For(const std::shared_ptr<const engine::Image>& image) {
    if (!image || image->IsEmpty() ||
        image->Pixels.size() !=
            static_cast<std::size_t>(image->Width) * static_cast<std::size_t>(image->Height) * 4) {
        return 0;
    }
    auto found = _textures.find(image.get());
    if (found != _textures.end()) {
        // The address may have been reused by a new image after the old one went.
        if (found->second.Image.lock() == image) {
            return found->second.Texture;
        }
        glDeleteTextures(1, &found->second.Texture);
        _textures.erase(found);
    }
    GLuint texture = 0;
    ++_uploads;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Row 0 of an Image is its top row: it lands at t = 0, so samplers
    // that want the top at t = 1 flip t.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image->Width, image->Height, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, image->Pixels.data());
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    _textures.emplace(image.get(), Entry{image, texture});
    return texture;
}

void TextureCache::DropUnused() {
    for (auto entry = _textures.begin(); entry != _textures.end();) {
        if (entry->second.Image.expired()) {
            glDeleteTextures(1, &entry->second.Texture);
            entry = _textures.erase(entry);
        } else {
            ++entry;
        }
    }
}

}  // namespace vellumbra::app
