#pragma once

#include <map>
#include <set>
#include <string>

#include "app/render/gl.hpp"
#include "app/render/mesh_library.hpp"
#include "app/render/texture_cache.hpp"
#include "platform/engine.hpp"
#include "platform/xr.hpp"

namespace vellumbra::app {

// Draws the 3D scene of a device as its main camera sees it: the camera's
// clear (a sky gradient for SkyBox, or its colour), every visible renderer's
// mesh with its material's colour and texture, line renderers as ribbons
// facing the camera, the simulated AR planes when the device tracks any, and
// developer rays in the development editor. Needs a current OpenGL 3.3 context
// for its whole life.
class SceneRenderer {
public:
    SceneRenderer() = default;
    ~SceneRenderer();
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;

    // Compiles the shaders; the error says why the driver refused them.
    engine::Status Initialize();
    // Draws into the bound framebuffer of `width` x `height` pixels.
    void Draw(engine::Device& device, int width, int height);

    TextureCache& Textures() { return _textures; }

private:
    struct GpuMesh {
        GLuint VertexArray = 0;
        GLuint Vertices = 0;
        GLuint Indices = 0;
        GLsizei IndexCount = 0;
    };
    struct Colored {
        engine::Vector3 Position;
        engine::Vector4 Color;
    };

    const GpuMesh& MeshFor(const std::string& name, engine::Log& log);
    void DrawSky(const engine::Camera& camera, const engine::Matrix4& viewProjection);
    // The printed images lying in the simulated surroundings (the card on
    // ar-sim's table), where they physically are, tracked or not.
    void DrawPrintedImages(const xr::ArImageTracking& images, const engine::Matrix4& viewProjection);
    void DrawColored(const std::vector<Colored>& triangles, GLenum mode,
                     const engine::Matrix4& viewProjection);

    MeshLibrary _library;
    std::map<std::string, GpuMesh, std::less<>> _meshes;
    std::set<std::string, std::less<>> _warnedMeshes;
    TextureCache _textures;
    GLuint _meshProgram = 0;
    GLuint _colorProgram = 0;
    GLuint _skyProgram = 0;
    GLuint _emptyArray = 0;
    GLuint _colorArray = 0;
    GLuint _colorBuffer = 0;
};

}  // namespace vellumbra::app
