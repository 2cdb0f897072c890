/*
 * Draws one frame of a device's world with OpenGL: background or sky, opaque meshes, see-through
 * meshes, detected planes, printed images, lines, outlines, debug lines and a crosshair, in that
 * order. Initialize has to succeed on a current GL context before Draw, because it links the
 * programs and sets up the arrays the passes use. Meshes go through MeshFor, which uploads them on
 * first use, while the passes after them build coloured vertices on the CPU and share one buffer
 * in DrawColored. Depth test, depth mask and blending carry over from pass to pass, so moving a
 * pass changes the state it inherits.
 */
#include "app/render/scene_renderer.hpp"

#include <algorithm>
#include <cmath>
#include <glm/gtc/type_ptr.hpp>
#include <numbers>

#include "app/render/gl_program.hpp"
#include "app/render/line_ribbon.hpp"
#include "objects/object_picker.hpp"
#include "platform/xr.hpp"

namespace vellumbra::app {

namespace {

using engine::Matrix4;
using engine::Vector3;
using engine::Vector4;

const Vector4 CROSSHAIR_COLOR{1.0f, 1.0f, 1.0f, 0.9f};

// Whether a live picker on the device selects by the centre ray.
bool IsAiming(engine::Device& device) {
    for (const auto& picker : device.GetWorld().FindComponents<ObjectPicker>()) {
        if (picker->IsRayMode) {
            return true;
        }
    }
    return false;
}

const Vector4 NO_CAMERA_COLOR(0.08f, 0.09f, 0.12f, 1.0f);
const Vector3 SKY_ZENITH(0.30f, 0.52f, 0.86f);
const Vector3 SKY_HORIZON(0.78f, 0.86f, 0.95f);
const Vector3 SKY_GROUND(0.36f, 0.36f, 0.38f);
// The low alpha relies on the blending that Draw switches on before the meshes, so the scene shows
// through a detected plane.
const Vector4 AR_PLANE_COLOR(0.25f, 0.75f, 1.0f, 0.35f);
const Vector4 PRINTED_CARD_COLOR(0.97f, 0.97f, 0.95f, 1.0f);
const Vector4 PRINTED_BAND_COLOR(0.95f, 0.45f, 0.1f, 1.0f);
const Vector4 PRINTED_MARK_COLOR(0.12f, 0.12f, 0.16f, 1.0f);
// Light from above, a little from the front left, in world space.
const Vector3 LIGHT_DIRECTION = glm::normalize(Vector3(-0.3f, -1.0f, 0.4f));

// vNormal leaves here at whatever length the normal matrix and the interpolation give it, so the
// fragment stage normalises it. vWorld is passed on because the eye direction and the ground
// shadows are worked out in world space.
constexpr const char* MESH_VERTEX = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
uniform mat4 uModel;
uniform mat4 uViewProjection;
uniform mat3 uNormalMatrix;
out vec3 vNormal;
out vec2 vUv;
out vec3 vWorld;
void main() {
    vNormal = uNormalMatrix * aNormal;
    vUv = aUv;
    vec4 world = uModel * vec4(aPosition, 1.0);
    vWorld = world.xyz;
    gl_Position = uViewProjection * world;
}
)";

// At most this many parts cast a ground shadow in one frame (the nearest).
constexpr int MAX_SHADOW_CASTERS = 32;

// MAX_CASTERS has to match MAX_SHADOW_CASTERS, which caps what Draw uploads. Example for a floor
// point right under a caster whose base is 1 m up: d is 0, so the shade is 1 - 1/3 = 0.67 and the
// direct light drops to 1 - 0.75 * 0.67 = 0.5 of its strength. Taking the maximum keeps
// overlapping casters from darkening a spot twice, and the small negative height limit still
// accepts a base sunk slightly into the floor. Ambient light is not shadowed.
constexpr const char* MESH_FRAGMENT = R"(#version 330 core
#define MAX_CASTERS 32
in vec3 vNormal;
in vec2 vUv;
in vec3 vWorld;
uniform vec4 uColor;
uniform sampler2D uTexture;
uniform bool uHasTexture;
uniform vec2 uOffset;
uniform vec2 uScale;
uniform vec3 uLightDirection;
uniform vec3 uEye;
// Shadow casters: x, z of the centre, radius, and the height of the base.
uniform vec4 uCasters[MAX_CASTERS];
uniform int uCasterCount;
out vec4 fragColor;

// How much of the directional light a surface facing up gets under the
// casters: a soft disc under each, fading as the caster stands higher.
float GroundShadow(vec3 normal) {
    if (normal.y < 0.6) {
        return 0.0;
    }
    float shade = 0.0;
    for (int i = 0; i < uCasterCount; ++i) {
        vec4 caster = uCasters[i];
        float height = caster.w - vWorld.y;
        if (height < -0.02 || height > 3.0) {
            continue;
        }
        float spread = caster.z * (1.0 + 0.35 * height);
        float d = length(vWorld.xz - caster.xy) / spread;
        shade = max(shade, (1.0 - smoothstep(0.35, 1.0, d)) * (1.0 - height / 3.0));
    }
    return shade;
}
void main() {
    vec4 color = uColor;
    if (uHasTexture) {
        // Texture coordinates count v from the bottom; images are stored top row first.
        vec2 t = vUv * uScale + uOffset;
        color *= texture(uTexture, vec2(t.x, 1.0 - t.y));
    }
    // Both sides lit alike: flat pictures and planes are seen from either side.
    vec3 normal = normalize(vNormal);
    vec3 toEye = normalize(uEye - vWorld);
    if (dot(normal, toEye) < 0.0) {
        normal = -normal;
    }
    float diffuse = max(dot(normal, -uLightDirection), 0.0);
    // Sky light from above, bounced ground light from below.
    float ambient = mix(0.32, 0.5, normal.y * 0.5 + 0.5);
    float lit = diffuse * (1.0 - 0.75 * GroundShadow(normal));
    float specular = pow(max(dot(normal, normalize(toEye - uLightDirection)), 0.0), 32.0) * 0.18;
    fragColor = vec4(color.rgb * (ambient + 0.6 * lit) + vec3(specular * lit), color.a);
}
)";

// There is no model matrix: vertices arrive in world space, or already in clip space when the
// caller passes the identity as uViewProjection.
constexpr const char* COLOR_VERTEX = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec4 aColor;
uniform mat4 uViewProjection;
out vec4 vColor;
void main() {
    vColor = aColor;
    gl_Position = uViewProjection * vec4(aPosition, 1.0);
}
)";

constexpr const char* COLOR_FRAGMENT = R"(#version 330 core
in vec4 vColor;
out vec4 fragColor;
void main() { fragColor = vColor; }
)";

// One triangle that covers the screen; the direction of each pixel's view ray
// picks its colour between ground, horizon and zenith.
constexpr const char* SKY_VERTEX = R"(#version 330 core
out vec2 vNdc;
void main() {
    vec2 corner = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    vNdc = corner;
    gl_Position = vec4(corner, 1.0, 1.0);
}
)";

// The forward vector plus the scaled right and up vectors gives the view ray through the pixel.
// Below the horizon the ground colour is reached in full at direction.y = -0.25, about 14 degrees
// down; above it the exponent 0.6 brings the zenith in early, so direction.y = 0.5 is already 66
// percent zenith.
constexpr const char* SKY_FRAGMENT = R"(#version 330 core
in vec2 vNdc;
uniform vec3 uForward;
uniform vec3 uRight;
uniform vec3 uUp;
uniform vec2 uHalfExtent;
uniform vec3 uZenith;
uniform vec3 uHorizon;
uniform vec3 uGround;
out vec4 fragColor;
void main() {
    vec3 direction = normalize(uForward + vNdc.x * uHalfExtent.x * uRight + vNdc.y * uHalfExtent.y * uUp);
    vec3 color = direction.y >= 0.0 ? mix(uHorizon, uZenith, pow(direction.y, 0.6))
                                    : mix(uHorizon, uGround, clamp(-direction.y * 4.0, 0.0, 1.0));
    fragColor = vec4(color, 1.0);
}
)";

// One mesh queued for the current frame. The renderer pointer is borrowed from the world, so a
// MeshDraw must not be kept beyond the Draw call that made it.
struct MeshDraw {
    const engine::Renderer* Renderer;
    // Usually the object's local-to-world matrix, but for a morph mesh it also holds the height
    // scale, so drawing must use this and not ask the object again.
    Matrix4 Model;
    float Depth;  // along the camera's forward, for sorting the transparent ones
};

}  // namespace

// The GL context that made these names has to be current here. GL ignores deletion of the name
// zero.
SceneRenderer::~SceneRenderer() {
    for (auto& [name, mesh] : _meshes) {
        glDeleteVertexArrays(1, &mesh.VertexArray);
        glDeleteBuffers(1, &mesh.Vertices);
        glDeleteBuffers(1, &mesh.Indices);
    }
    glDeleteProgram(_meshProgram);
    glDeleteProgram(_colorProgram);
    glDeleteProgram(_skyProgram);
    glDeleteVertexArrays(1, &_emptyArray);
    glDeleteVertexArrays(1, &_colorArray);
    glDeleteBuffers(1, &_colorBuffer);
}

// Links the programs in table order and stops at the first failure, returning the linker's
// message; programs linked before that stay in their members for the destructor to delete. The
// vertex arrays and the buffer are made only once all the links have succeeded.
engine::Status SceneRenderer::Initialize() {
    struct {
        // A reference to the member, so storing the linked program through the table fills in the
        // renderer's own field.
        GLuint& Program;
        const char* Vertex;
        const char* Fragment;
    } programs[] = {
        {_meshProgram, MESH_VERTEX, MESH_FRAGMENT},
        {_colorProgram, COLOR_VERTEX, COLOR_FRAGMENT},
        {_skyProgram, SKY_VERTEX, SKY_FRAGMENT},
    };
    for (auto& program : programs) {
        auto linked = LinkProgram(program.Vertex, program.Fragment);
        if (!linked) {
            return engine::Error{linked.ErrorMessage()};
        }
        program.Program = linked.Value();
    }
    // The sky shader builds its corners from gl_VertexID and reads no attributes, but a core
    // profile still needs some vertex array bound to draw.
    glGenVertexArrays(1, &_emptyArray);
    glGenVertexArrays(1, &_colorArray);
    glGenBuffers(1, &_colorBuffer);
    glBindVertexArray(_colorArray);
    // glVertexAttribPointer records the buffer bound at the time of the call, so this binding must
    // come first. DrawColored can then refill the same buffer without describing the layout again.
    glBindBuffer(GL_ARRAY_BUFFER, _colorBuffer);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Colored),
                          reinterpret_cast<void*>(offsetof(Colored, Position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, sizeof(Colored),
                          reinterpret_cast<void*>(offsetof(Colored, Color)));
    glBindVertexArray(0);
    return {};
}

// Returns the uploaded mesh for a name, creating it on first use. An unknown name gets its own
// cube stored under that name, so later calls find it in the cache and skip the library lookup.
// Entries stay until the destructor frees them, and a later change to the library's data would not
// reach the GPU copy.
const SceneRenderer::GpuMesh& SceneRenderer::MeshFor(const std::string& name, engine::Log& log) {
    auto found = _meshes.find(name);
    if (found != _meshes.end()) {
        return found->second;
    }
    const MeshData* data = _library.Find(name);
    if (data == nullptr) {
        // The insertion reports true just the first time a name goes in, which keeps the warning
        // from repeating every frame.
        if (_warnedMeshes.insert(name).second) {
            log.Warning("Renderer mesh \"{}\" is not one the app knows; drawing it as a cube",
                        name);
        }
        data = &_library.FindOrFallback(name);
    }
    GpuMesh mesh;
    glGenVertexArrays(1, &mesh.VertexArray);
    glGenBuffers(1, &mesh.Vertices);
    glGenBuffers(1, &mesh.Indices);
    glBindVertexArray(mesh.VertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, mesh.Vertices);
    glBufferData(GL_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(data->Vertices.size() * sizeof(MeshVertex)),
                 data->Vertices.data(), GL_STATIC_DRAW);
    // The index buffer binding is stored in the vertex array itself, so it has to be made while
    // that array is bound. This is why the draw code binds just the array before glDrawElements,
    // and why the array is unbound below before anything else can touch its index buffer.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh.Indices);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(data->Indices.size() * sizeof(std::uint32_t)),
                 data->Indices.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex),
                          reinterpret_cast<void*>(offsetof(MeshVertex, Position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex),
                          reinterpret_cast<void*>(offsetof(MeshVertex, Normal)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(MeshVertex),
                          reinterpret_cast<void*>(offsetof(MeshVertex, Uv)));
    glBindVertexArray(0);
    mesh.IndexCount = static_cast<GLsizei>(data->Indices.size());
    return _meshes.emplace(name, mesh).first->second;
}

// Fills the screen behind the scene. The field of view is vertical and in degrees: 60 degrees at
// aspect 2 gives a tangent of 0.577 and half extents of (1.155, 0.577).
void SceneRenderer::DrawSky(const engine::Camera& camera, const Matrix4&) {
    const engine::SceneObject& object = camera.Object();
    float tanHalf = std::tan(camera.FieldOfView * 0.5f * engine::math::DEG2RAD);
    // With depth testing and writing off, the sky leaves the freshly cleared depth alone, so any
    // mesh can draw over it.
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glUseProgram(_skyProgram);
    glUniform3fv(glGetUniformLocation(_skyProgram, "uForward"), 1,
                 glm::value_ptr(object.Forward()));
    glUniform3fv(glGetUniformLocation(_skyProgram, "uRight"), 1, glm::value_ptr(object.Right()));
    glUniform3fv(glGetUniformLocation(_skyProgram, "uUp"), 1, glm::value_ptr(object.Up()));
    glUniform2f(glGetUniformLocation(_skyProgram, "uHalfExtent"), tanHalf * camera.Aspect(),
                tanHalf);
    glUniform3fv(glGetUniformLocation(_skyProgram, "uZenith"), 1, glm::value_ptr(SKY_ZENITH));
    glUniform3fv(glGetUniformLocation(_skyProgram, "uHorizon"), 1, glm::value_ptr(SKY_HORIZON));
    glUniform3fv(glGetUniformLocation(_skyProgram, "uGround"), 1, glm::value_ptr(SKY_GROUND));
    glBindVertexArray(_emptyArray);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    // Only the depth mask is restored; the depth test stays off until Draw enables it for the
    // meshes.
    glDepthMask(GL_TRUE);
}

// Builds a small picture for each placed image, flat in the image's own XZ plane and raised along
// its Y axis. Images whose reference name cannot be found are skipped.
void SceneRenderer::DrawPrintedImages(const xr::ArImageTracking& images,
                                      const Matrix4& viewProjection) {
    std::vector<Colored> cards;
    for (const xr::ArPlacedImage& image : images.PlacedImages()) {
        const xr::ArReferenceImage* reference = images.FindReferenceImage(image.ReferenceName);
        if (reference == nullptr) {
            continue;
        }
        // A white card with a coloured band and a dark mark, each a hair above
        // the one below so that none hides another.
        auto rectangle = [&](engine::Vector2 min, engine::Vector2 max, float lift, Vector4 color) {
            // Turns a point of the card into world space: rotate about the image centre first,
            // then move to its position.
            auto at = [&](float x, float z) {
                return image.Position + engine::math::Rotate(image.Rotation, Vector3(x, lift, z));
            };
            const Vector3 a = at(min.x, min.y), b = at(max.x, min.y), c = at(max.x, max.y),
                          d = at(min.x, max.y);
            // Two triangles sharing the diagonal from a to c. Their winding does not matter,
            // because Draw turns face culling off.
            for (const Vector3& corner : {a, b, c, a, c, d}) {
                cards.push_back({corner, color});
            }
        };
        // Size is the full extent, and the rectangles are fractions of its half. For a card of 0.2
        // by 0.1 the half is (0.1, 0.05), so the band runs from -0.09 to 0.09 in x and from 0.015
        // to 0.04 in z. Band and mark can share one lift because their z ranges do not overlap.
        const engine::Vector2 half = reference->Size * 0.5f;
        rectangle(-half, half, 0.0005f, PRINTED_CARD_COLOR);
        rectangle(engine::Vector2(-half.x * 0.9f, half.y * 0.3f),
                  engine::Vector2(half.x * 0.9f, half.y * 0.8f), 0.001f, PRINTED_BAND_COLOR);
        rectangle(engine::Vector2(-half.x * 0.8f, -half.y * 0.7f),
                  engine::Vector2(-half.x * 0.2f, -half.y * 0.1f), 0.001f, PRINTED_MARK_COLOR);
    }
    // Draw calls this with depth writes off, so within the batch later triangles cover earlier
    // ones: the card has to be appended before its band and mark.
    DrawColored(cards, GL_TRIANGLES, viewProjection);
}

// Uploads the vertices and draws them at once, replacing the contents of the shared buffer. The
// mode decides how they are grouped, in threes for GL_TRIANGLES and in pairs for GL_LINES. Depth
// and blend state are left to the caller, and an empty list changes no GL state at all.
void SceneRenderer::DrawColored(const std::vector<Colored>& vertices, GLenum mode,
                                const Matrix4& viewProjection) {
    if (vertices.empty()) {
        return;
    }
    glUseProgram(_colorProgram);
    glUniformMatrix4fv(glGetUniformLocation(_colorProgram, "uViewProjection"), 1, GL_FALSE,
                       glm::value_ptr(viewProjection));
    glBindVertexArray(_colorArray);
    glBindBuffer(GL_ARRAY_BUFFER, _colorBuffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(Colored)),
                 vertices.data(), GL_STREAM_DRAW);
    glDrawArrays(mode, 0, static_cast<GLsizei>(vertices.size()));
    glBindVertexArray(0);
}

// Renders the main camera's view into the currently bound framebuffer, with width and height in
// pixels. Renderers are first sorted into opaque, transparent and line lists, then drawn pass by
// pass.
void SceneRenderer::Draw(engine::Device& device, int width, int height) {
    _textures.DropUnused();
    glViewport(0, 0, width, height);
    // Planes, cards and pictures can be seen from behind, and the mesh shader flips the normal for
    // such views, so back faces have to be kept.
    glDisable(GL_CULL_FACE);
    // glClear obeys both the scissor box and the depth mask, so these two states must be set
    // before either clear below, whatever ran earlier.
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    engine::Handle<engine::Camera> camera = engine::Camera::Main(device);
    // Without a main camera there is nothing to project with, so the frame is just the plain clear
    // colour, without even the crosshair.
    if (!camera) {
        glClearColor(NO_CAMERA_COLOR.r, NO_CAMERA_COLOR.g, NO_CAMERA_COLOR.b, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        return;
    }
    // Matrices apply from right to left: world to camera first, then the projection.
    const Matrix4 viewProjection = camera->ProjectionMatrix() * camera->WorldToCameraMatrix();
    const Vector4 background = camera->BackgroundColor;
    glClearColor(background.r, background.g, background.b, background.a);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (camera->Clear == engine::CameraClear::SkyBox) {
        DrawSky(*camera, viewProjection);
    }

    const engine::SceneObject& eyeObject = camera->Object();
    const Vector3 eye = eyeObject.Position();
    const Vector3 forward = eyeObject.Forward();
    const engine::LayerMask mask = camera->CullingMask;
    std::vector<MeshDraw> opaque;
    std::vector<MeshDraw> transparent;
    std::vector<const engine::LineRenderer*> lines;
    // x, z, radius, base height; and the distance to the eye for the choice.
    std::vector<std::pair<float, glm::vec4>> casters;
    for (const auto& handle : device.GetWorld().FindComponents<engine::Renderer>()) {
        const engine::Renderer& renderer = *handle;
        const engine::SceneObject& object = renderer.Object();
        // Hidden renderers and those on layers outside the camera's mask drop out before anything
        // is gathered, so they cast no shadow either.
        if (!renderer.IsVisible() || (mask & engine::LayerBit(object.Layer())) == 0) {
            continue;
        }
        // The shadow treats the object as an upright unit box under its scale. With scale (2, 1,
        // 1) at height 0.5 the radius is 0.65 * 2 = 1.3 and the base is at 0.5 - 0.5 = 0. The
        // absolute value keeps a mirrored, negative scale from giving a negative radius.
        if (renderer.CastsShadow) {
            const Vector3 at = object.Position();
            const Vector3 size = glm::abs(object.LossyScale());
            casters.push_back(
                {glm::length(at - eye),
                 glm::vec4(at.x, at.z, 0.65f * std::max(size.x, size.z), at.y - 0.5f * size.y)});
        }
        // Lines leave the loop before material and alpha are looked at, because they have their
        // own pass and sorting order.
        if (const auto* line = dynamic_cast<const engine::LineRenderer*>(&renderer)) {
            lines.push_back(line);
            continue;
        }
        const auto& material = renderer.SharedMaterial();
        // Only the material colour's alpha chooses the list, and a renderer without a material
        // counts as opaque. The limit of 0.999 below leaves room for rounding in a colour meant to
        // be solid.
        float alpha = material ? material->Color.a : 1.0f;
        MeshDraw draw{&renderer, object.LocalToWorldMatrix(),
                      glm::dot(object.Position() - eye, forward)};
        // Shape 0 of a morph mesh grows the part's height with its weight:
        // an eyelid closes over the eye, a mouth opens.
        if (const auto* morph = dynamic_cast<const engine::MorphWeights*>(&renderer)) {
            // Half the maximum weight gives 0.5, so the part is drawn at half height. At zero or
            // below it is skipped, which also keeps a flattened, non-invertible matrix away from
            // the normal matrix calculation.
            const float open = morph->Weight(0) / engine::MorphWeights::MAXIMUM_WEIGHT;
            if (open <= 0.0f) {
                continue;
            }
            // Multiplying on the right scales in the part's own space, before its rotation and
            // position, so it closes along its own Y axis towards its origin.
            draw.Model = draw.Model * glm::scale(Matrix4(1.0f), Vector3(1.0f, open, 1.0f));
        }
        (alpha < 0.999f ? transparent : opaque).push_back(draw);
    }
    // Farthest first, as blending needs what lies behind to be in the framebuffer already: depth 5
    // is drawn before depth 2. The order goes by object position, not by triangle.
    std::sort(transparent.begin(), transparent.end(),
              [](const MeshDraw& a, const MeshDraw& b) { return a.Depth > b.Depth; });

    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_BLEND);
    // Alpha has its own factors so that the framebuffer stays solid. Drawing alpha 0.5 over 1.0
    // gives 0.5 + 1.0 * 0.5 = 1.0, where the colour factors would give 0.25 + 0.5 = 0.75.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(_meshProgram);
    glUniformMatrix4fv(glGetUniformLocation(_meshProgram, "uViewProjection"), 1, GL_FALSE,
                       glm::value_ptr(viewProjection));
    glUniform3fv(glGetUniformLocation(_meshProgram, "uLightDirection"), 1,
                 glm::value_ptr(LIGHT_DIRECTION));
    glUniform1i(glGetUniformLocation(_meshProgram, "uTexture"), 0);
    glUniform3fv(glGetUniformLocation(_meshProgram, "uEye"), 1, glm::value_ptr(eye));
    // Nearest first, so that the cap below drops the farthest casters: of 40, the 32 closest to
    // the eye remain.
    std::sort(casters.begin(), casters.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<glm::vec4> casterValues;
    for (std::size_t i = 0; i < casters.size() && i < static_cast<std::size_t>(MAX_SHADOW_CASTERS);
         ++i) {
        casterValues.push_back(casters[i].second);
    }
    glUniform1i(glGetUniformLocation(_meshProgram, "uCasterCount"),
                static_cast<GLint>(casterValues.size()));
    // front() must not be called on an empty vector. A count of zero already stops the shader's
    // loop, so old caster values do no harm.
    if (!casterValues.empty()) {
        glUniform4fv(glGetUniformLocation(_meshProgram, "uCasters"),
                     static_cast<GLsizei>(casterValues.size()),
                     glm::value_ptr(casterValues.front()));
    }
    // Looked up once here because drawMesh sets these for every mesh.
    const GLint modelAt = glGetUniformLocation(_meshProgram, "uModel");
    const GLint normalAt = glGetUniformLocation(_meshProgram, "uNormalMatrix");
    const GLint colorAt = glGetUniformLocation(_meshProgram, "uColor");
    const GLint hasTextureAt = glGetUniformLocation(_meshProgram, "uHasTexture");
    const GLint offsetAt = glGetUniformLocation(_meshProgram, "uOffset");
    const GLint scaleAt = glGetUniformLocation(_meshProgram, "uScale");
    glActiveTexture(GL_TEXTURE0);
    auto drawMesh = [&](const MeshDraw& draw) {
        const auto& material = draw.Renderer->SharedMaterial();
        // A default material stands in when the renderer has none, so the uniforms below are still
        // set and do not keep the previous mesh's values.
        engine::Material plain;
        const engine::Material& used = material ? *material : plain;
        GLuint texture = _textures.For(used.MainTexture);
        // Texture uploads bind their own texture: choose this one again afterwards.
        glBindTexture(GL_TEXTURE_2D, texture);
        glUseProgram(_meshProgram);
        const GpuMesh& mesh = MeshFor(draw.Renderer->Mesh, device.GetLog());
        // The inverse transpose keeps normals perpendicular under uneven scale: with scale (2, 1,
        // 1) the normal (1, 1, 0) becomes (0.5, 1, 0), still square to the stretched surface
        // direction (2, -1, 0).
        const glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(draw.Model)));
        glUniformMatrix4fv(modelAt, 1, GL_FALSE, glm::value_ptr(draw.Model));
        glUniformMatrix3fv(normalAt, 1, GL_FALSE, glm::value_ptr(normalMatrix));
        glUniform4fv(colorAt, 1, glm::value_ptr(used.Color));
        // Texture name 0 means no texture, and the shader then uses the plain colour without
        // sampling.
        glUniform1i(hasTextureAt, texture != 0 ? 1 : 0);
        glUniform2fv(offsetAt, 1, glm::value_ptr(used.TextureOffset));
        glUniform2fv(scaleAt, 1, glm::value_ptr(used.TextureScale));
        // Bound only after MeshFor, which leaves no vertex array bound when it has just uploaded a
        // mesh.
        glBindVertexArray(mesh.VertexArray);
        glDrawElements(GL_TRIANGLES, mesh.IndexCount, GL_UNSIGNED_INT, nullptr);
    };
    for (const MeshDraw& draw : opaque) {
        drawMesh(draw);
    }

    // Everything see-through after the solid scene, without writing depth, so
    // that what lies behind it still shows.
    glDepthMask(GL_FALSE);
    for (const MeshDraw& draw : transparent) {
        drawMesh(draw);
    }
    glBindVertexArray(0);

    if (device.HasService<xr::ArTracking>()) {
        std::vector<Colored> planes;
        for (const xr::ArPlane& plane : device.Service<xr::ArTracking>().Planes()) {
            const auto& outline = plane.Outline;
            // Outline points are two-dimensional in the plane's own XZ, so the second coordinate
            // goes into z before rotating.
            auto at = [&](std::size_t i) {
                return plane.Center +
                       engine::math::Rotate(plane.Rotation,
                                            Vector3(outline[i].x, 0.0f, outline[i].y));
            };
            // A triangle fan around point 0: four points give (0, 1, 2) and (0, 2, 3). This covers
            // convex outlines. Writing the test as i + 1 < size avoids unsigned wrap-around, and
            // outlines with fewer than three points add nothing.
            for (std::size_t i = 1; i + 1 < outline.size(); ++i) {
                for (Vector3 corner : {at(0), at(i), at(i + 1)}) {
                    planes.push_back({corner, AR_PLANE_COLOR});
                }
            }
        }
        DrawColored(planes, GL_TRIANGLES, viewProjection);
    }
    if (device.HasService<xr::ArImageTracking>()) {
        DrawPrintedImages(device.Service<xr::ArImageTracking>(), viewProjection);
    }

    // The stable sort keeps lines of equal order in the sequence the world listed them, which
    // matters because drawing order alone settles which one covers the other.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const engine::LineRenderer* a, const engine::LineRenderer* b) {
                         return a->SortingOrder < b->SortingOrder;
                     });
    // Strokes lie on their surfaces a hair apart: the sorting order alone
    // decides which covers which (an eraser stroke over earlier strokes, a
    // later one over it), so lines test depth against the scene but write none.
    glDepthMask(GL_FALSE);
    for (const engine::LineRenderer* line : lines) {
        std::vector<Vector3> positions;
        std::vector<Vector4> colors;
        AppendLineRibbon(*line, eye, positions, colors);
        // Positions and colours are read by the same index, so AppendLineRibbon has to supply a
        // colour for each position.
        std::vector<Colored> ribbon(positions.size());
        for (std::size_t i = 0; i < positions.size(); ++i) {
            ribbon[i] = {positions[i], colors[i]};
        }
        DrawColored(ribbon, GL_TRIANGLES, viewProjection);
    }
    glDepthMask(GL_TRUE);

    // Outlines over the scene: the edges of each outlined renderer's unit box,
    // drawn twice a little apart so that they read as a band, never hidden.
    std::vector<Colored> outlines;
    // The twelve edges of the unit box around the origin, at 1.02 and 1.05
    // of its size, as line pairs.
    auto appendBoxEdges = [&outlines](const Matrix4& model, const Vector4& color) {
        // These are half extents, so 0.51 gives a box 1.02 across. Each renderer adds 2 sizes * 12
        // edges * 2 ends = 48 vertices.
        for (float size : {0.51f, 0.525f}) {
            for (int axis = 0; axis < 3; ++axis) {
                for (int corner = 0; corner < 4; ++corner) {
                    Vector3 from(0.0f);
                    // The two bits of corner pick the signs on the two axes across the edge. For
                    // axis 0 and corner 1 the edge runs along x at y = +size, z = -size.
                    from[(axis + 1) % 3] = (corner & 1) != 0 ? size : -size;
                    from[(axis + 2) % 3] = (corner & 2) != 0 ? size : -size;
                    Vector3 to = from;
                    from[axis] = -size;
                    to[axis] = size;
                    outlines.push_back({engine::TransformPoint(model, from), color});
                    outlines.push_back({engine::TransformPoint(model, to), color});
                }
            }
        }
    };
    for (const auto& outline : device.GetWorld().FindComponents<engine::Outline>()) {
        if (!outline->IsDrawn()) {
            continue;
        }
        for (const auto& renderer : outline->Object().GetComponentsInChildren<engine::Renderer>()) {
            // The box is meant to surround a unit-sized mesh, which says nothing about the extent
            // of a line.
            if (dynamic_cast<const engine::LineRenderer*>(renderer.Get()) != nullptr) {
                continue;
            }
            appendBoxEdges(renderer->Object().LocalToWorldMatrix(), outline->Color);
        }
    }
    // Depth testing is off just for the outlines; it comes back on afterwards so that the scene
    // can hide the debug lines.
    glDisable(GL_DEPTH_TEST);
    DrawColored(outlines, GL_LINES, viewProjection);
    glEnable(GL_DEPTH_TEST);

    if (device.IsDevelopmentEditor() && device.HasService<engine::DebugDraw>()) {
        std::vector<Colored> rays;
        const engine::DebugDraw& draw = device.Service<engine::DebugDraw>();
        for (const auto& ray : draw.Rays()) {
            rays.push_back({ray.Origin, ray.Color});
            rays.push_back({ray.Origin + ray.Direction, ray.Color});
        }
        // A sphere as three great circles, one about each world axis.
        constexpr int SEGMENTS = 16;
        for (const auto& sphere : draw.Spheres()) {
            for (int axis = 0; axis < 3; ++axis) {
                for (int i = 0; i < SEGMENTS; ++i) {
                    // Each segment stores both its ends, as GL_LINES shares no vertices. Segment 0
                    // runs from 0 to 22.5 degrees and segment 15 ends at 360, closing the circle;
                    // a sphere takes 3 * 16 * 2 = 96 vertices.
                    for (int end = 0; end < 2; ++end) {
                        const float angle = 2.0f * std::numbers::pi_v<float> *
                                            static_cast<float>(i + end) /
                                            static_cast<float>(SEGMENTS);
                        Vector3 offset(0.0f);
                        offset[(axis + 1) % 3] = std::cos(angle) * sphere.Radius;
                        offset[(axis + 2) % 3] = std::sin(angle) * sphere.Radius;
                        rays.push_back({sphere.Center + offset, sphere.Color});
                    }
                }
            }
        }
        DrawColored(rays, GL_LINES, viewProjection);
    }
    glDepthMask(GL_TRUE);
    // The crosshair's z of 0 is no real distance, so it must not be tested against the scene's
    // depth.
    glDisable(GL_DEPTH_TEST);

    // The centre crosshair while a picker aims by the centre ray, in clip space.
    if (IsAiming(device)) {
        // Clip space is 2 units wide, so 12 / width is 6 pixels: at width 1200 each arm is 0.01
        // long and the cross measures 12 pixels in both directions. The lower bound of 1 avoids
        // dividing by zero for an empty window.
        const float dx = 12.0f / static_cast<float>(std::max(width, 1));
        const float dy = 12.0f / static_cast<float>(std::max(height, 1));
        const std::vector<Colored> cross = {{{-dx, 0, 0}, CROSSHAIR_COLOR},
                                            {{dx, 0, 0}, CROSSHAIR_COLOR},
                                            {{0, -dy, 0}, CROSSHAIR_COLOR},
                                            {{0, dy, 0}, CROSSHAIR_COLOR}};
        DrawColored(cross, GL_LINES, Matrix4(1.0f));
    }
}

}  // namespace vellumbra::app
