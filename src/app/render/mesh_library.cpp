#include "app/render/mesh_library.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>

namespace vellumbra::app {

namespace {

using engine::Vector2;
using engine::Vector3;

constexpr float PI = std::numbers::pi_v<float>;
constexpr int SEGMENTS = 32;  // around the vertical
constexpr int RINGS = 16;     // pole to pole

void AddQuad(MeshData& mesh, Vector3 a, Vector3 b, Vector3 c, Vector3 d, Vector3 normal) {
    auto base = static_cast<std::uint32_t>(mesh.Vertices.size());
    mesh.Vertices.push_back({a, normal, {0, 0}});
    mesh.Vertices.push_back({b, normal, {1, 0}});
    mesh.Vertices.push_back({c, normal, {1, 1}});
    mesh.Vertices.push_back({d, normal, {0, 1}});
    mesh.Indices.insert(mesh.Indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

MeshData Cube() {
    MeshData mesh;
    const float h = 0.5f;
    // Each face: lower-left, lower-right, upper-right, upper-left seen from outside.
    AddQuad(mesh, {-h, -h, -h}, {h, -h, -h}, {h, h, -h}, {-h, h, -h}, {0, 0, -1});
    AddQuad(mesh, {h, -h, h}, {-h, -h, h}, {-h, h, h}, {h, h, h}, {0, 0, 1});
    AddQuad(mesh, {-h, -h, h}, {-h, -h, -h}, {-h, h, -h}, {-h, h, h}, {-1, 0, 0});
    AddQuad(mesh, {h, -h, -h}, {h, -h, h}, {h, h, h}, {h, h, -h}, {1, 0, 0});
    AddQuad(mesh, {-h, h, -h}, {h, h, -h}, {h, h, h}, {-h, h, h}, {0, 1, 0});
    AddQuad(mesh, {-h, -h, h}, {h, -h, h}, {h, -h, -h}, {-h, -h, -h}, {0, -1, 0});
    return mesh;
}

MeshData Quad() {
    MeshData mesh;
    AddQuad(mesh, {-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0},
            {0, 0, -1});
    return mesh;
}

MeshData Plane() {
    MeshData mesh;
    AddQuad(mesh, {-5, 0, -5}, {5, 0, -5}, {5, 0, 5}, {-5, 0, 5}, {0, 1, 0});
    return mesh;
}

// A surface of revolution about Y from a profile of (radius, height, v)
// points, bottom to top; seams share positions but not texture coordinates.
MeshData Revolve(const std::vector<Vector3>& profile, const std::vector<Vector2>& normals) {
    MeshData mesh;
    const auto columns = static_cast<std::uint32_t>(SEGMENTS + 1);
    for (std::size_t row = 0; row < profile.size(); ++row) {
        for (int segment = 0; segment <= SEGMENTS; ++segment) {
            float u = static_cast<float>(segment) / SEGMENTS;
            float angle = u * 2.0f * PI;
            float s = std::sin(angle);
            float c = std::cos(angle);
            const Vector3& point = profile[row];
            const Vector2& normal = normals[row];
            mesh.Vertices.push_back({{point.x * s, point.y, point.x * c},
                                     glm::normalize(Vector3(normal.x * s, normal.y, normal.x * c)),
                                     {u, point.z}});
        }
    }
    for (std::uint32_t row = 0; row + 1 < profile.size(); ++row) {
        for (std::uint32_t segment = 0; segment < static_cast<std::uint32_t>(SEGMENTS); ++segment) {
            std::uint32_t a = row * columns + segment;
            std::uint32_t b = a + 1;
            std::uint32_t c = a + columns;
            std::uint32_t d = c + 1;
            mesh.Indices.insert(mesh.Indices.end(), {a, c, b, b, c, d});
        }
    }
    return mesh;
}

// A sphere of radius r whose two halves are pulled apart by `stretch` metres
// along Y: a sphere when 0, a capsule otherwise.
MeshData StretchedSphere(float radius, float stretch) {
    std::vector<Vector3> profile;
    std::vector<Vector2> normals;
    float total = 2.0f * radius + stretch;
    for (int ring = 0; ring <= RINGS; ++ring) {
        float polar = PI * static_cast<float>(ring) / RINGS;  // 0 at the bottom
        float r = radius * std::sin(polar);
        float y = -radius * std::cos(polar);
        float offset = ring * 2 < RINGS ? -stretch * 0.5f : stretch * 0.5f;
        if (ring * 2 == RINGS) {
            // The equator appears twice: once closing the lower half, once opening the upper.
            profile.push_back({r, y - stretch * 0.5f, (y - stretch * 0.5f + total * 0.5f) / total});
            normals.push_back({std::sin(polar), -std::cos(polar)});
            offset = stretch * 0.5f;
        }
        profile.push_back({r, y + offset, (y + offset + total * 0.5f) / total});
        normals.push_back({std::sin(polar), -std::cos(polar)});
    }
    return Revolve(profile, normals);
}

void AddDisc(MeshData& mesh, float y, float radius, bool facingUp) {
    auto centre = static_cast<std::uint32_t>(mesh.Vertices.size());
    Vector3 normal(0, facingUp ? 1.0f : -1.0f, 0);
    mesh.Vertices.push_back({{0, y, 0}, normal, {0.5f, 0.5f}});
    for (int segment = 0; segment <= SEGMENTS; ++segment) {
        float angle = 2.0f * PI * static_cast<float>(segment) / SEGMENTS;
        float s = std::sin(angle);
        float c = std::cos(angle);
        mesh.Vertices.push_back(
            {{radius * s, y, radius * c}, normal, {0.5f + 0.5f * s, 0.5f + 0.5f * c}});
    }
    for (std::uint32_t segment = 0; segment < static_cast<std::uint32_t>(SEGMENTS); ++segment) {
        std::uint32_t a = centre + 1 + segment;
        if (facingUp) {
            mesh.Indices.insert(mesh.Indices.end(), {centre, a, a + 1});
        } else {
            mesh.Indices.insert(mesh.Indices.end(), {centre, a + 1, a});
        }
    }
}

MeshData Cylinder() {
    MeshData mesh = Revolve({{0.5f, -1.0f, 0.0f}, {0.5f, 1.0f, 1.0f}}, {{1, 0}, {1, 0}});
    AddDisc(mesh, 1.0f, 0.5f, true);
    AddDisc(mesh, -1.0f, 0.5f, false);
    return mesh;
}

// A party hat: the base disc at the bottom, the tip at the top.
MeshData Cone() {
    // The side's normal leans up by the slope: radius 0.5 over a height of 1.
    const Vector2 side = glm::normalize(Vector2(1.0f, 0.5f));
    MeshData mesh = Revolve({{0.5f, -0.5f, 0.0f}, {0.0f, 0.5f, 1.0f}}, {side, side});
    AddDisc(mesh, -0.5f, 0.5f, false);
    return mesh;
}

// A bottle standing upright: a body, a rounded shoulder, a narrow neck with
// a lip, both ends capped.
MeshData Bottle() {
    const std::vector<Vector3> profile = {{0.25f, -0.5f, 0.0f},  {0.25f, 0.05f, 0.55f},
                                          {0.2f, 0.17f, 0.67f},  {0.09f, 0.27f, 0.77f},
                                          {0.07f, 0.45f, 0.95f}, {0.08f, 0.5f, 1.0f}};
    const std::vector<Vector2> normals = {{1.0f, 0.0f}, {1.0f, 0.0f}, {0.7f, 0.7f},
                                          {0.5f, 0.5f}, {1.0f, 0.0f}, {1.0f, 0.2f}};
    MeshData mesh = Revolve(profile, normals);
    AddDisc(mesh, 0.5f, 0.08f, true);
    AddDisc(mesh, -0.5f, 0.25f, false);
    return mesh;
}

}  // namespace

MeshLibrary::MeshLibrary() {
    _meshes.emplace("cube", Cube());
    _meshes.emplace("sphere", StretchedSphere(0.5f, 0.0f));
    _meshes.emplace("capsule", StretchedSphere(0.5f, 1.0f));
    _meshes.emplace("cylinder", Cylinder());
    _meshes.emplace("plane", Plane());
    _meshes.emplace("quad", Quad());
    _meshes.emplace("cone", Cone());
    _meshes.emplace("bottle", Bottle());
}

const MeshData* MeshLibrary::Find(std::string_view name) const {
    // Scenes write "Sphere" as often as "sphere": names compare without case.
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    auto found = _meshes.find(lower);
    return found != _meshes.end() ? &found->second : nullptr;
}

const MeshData& MeshLibrary::FindOrFallback(std::string_view name) const {
    const MeshData* mesh = Find(name);
    return mesh != nullptr ? *mesh : *Find(FALLBACK);
}

std::vector<std::string> MeshLibrary::Names() const {
    std::vector<std::string> names;
    for (const auto& [name, mesh] : _meshes) {
        names.push_back(name);
    }
    return names;
}

}  // namespace vellumbra::app
