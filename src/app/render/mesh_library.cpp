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

// A turned piece from its outline of (radius, height) points, bottom to top,
// with the normals taken across each point's neighbours and the bottom
// capped; an outline that does not end on the axis is capped on top too.
MeshData Lathe(const std::vector<Vector2>& outline) {
    std::vector<Vector3> profile;
    std::vector<Vector2> normals;
    for (std::size_t i = 0; i < outline.size(); ++i) {
        const Vector2 before = outline[i == 0 ? 0 : i - 1];
        const Vector2 after = outline[std::min(i + 1, outline.size() - 1)];
        const Vector2 along = after - before;
        profile.push_back({outline[i].x, outline[i].y, outline[i].y + 0.5f});
        normals.push_back(glm::normalize(Vector2(along.y, -along.x)));
    }
    MeshData mesh = Revolve(profile, normals);
    AddDisc(mesh, outline.front().y, outline.front().x, false);
    if (outline.back().x > 0.0f) {
        AddDisc(mesh, outline.back().y, outline.back().x, true);
    }
    return mesh;
}

// The round end of an outline: a ball of `radius` centred at `centreY` from
// the point where its outline meets the stem up to its top.
void AddBall(std::vector<Vector2>& outline, float centreY, float radius, float fromPolar) {
    constexpr int STEPS = 8;
    for (int step = 0; step <= STEPS; ++step) {
        const float polar = fromPolar + (PI - fromPolar) * static_cast<float>(step) / STEPS;
        outline.push_back({radius * std::sin(polar), centreY - radius * std::cos(polar)});
    }
}

void AddBox(MeshData& mesh, Vector3 low, Vector3 high) {
    const Vector3 a = low;
    const Vector3 b = high;
    AddQuad(mesh, {a.x, a.y, a.z}, {b.x, a.y, a.z}, {b.x, b.y, a.z}, {a.x, b.y, a.z}, {0, 0, -1});
    AddQuad(mesh, {b.x, a.y, b.z}, {a.x, a.y, b.z}, {a.x, b.y, b.z}, {b.x, b.y, b.z}, {0, 0, 1});
    AddQuad(mesh, {a.x, a.y, b.z}, {a.x, a.y, a.z}, {a.x, b.y, a.z}, {a.x, b.y, b.z}, {-1, 0, 0});
    AddQuad(mesh, {b.x, a.y, a.z}, {b.x, a.y, b.z}, {b.x, b.y, b.z}, {b.x, b.y, a.z}, {1, 0, 0});
    AddQuad(mesh, {a.x, b.y, a.z}, {b.x, b.y, a.z}, {b.x, b.y, b.z}, {a.x, b.y, b.z}, {0, 1, 0});
    AddQuad(mesh, {a.x, a.y, b.z}, {b.x, a.y, b.z}, {b.x, a.y, a.z}, {a.x, a.y, a.z}, {0, -1, 0});
}

// The foot every piece stands on: a wide disc, a moulding, the stem's start.
std::vector<Vector2> Foot(float stemRadius) {
    return {{0.5f, -0.5f}, {0.5f, -0.44f}, {0.42f, -0.4f}, {0.4f, -0.34f}, {stemRadius, -0.3f}};
}

// The six chess pieces, each 1 m tall (centred) and 1 m across its foot, so
// that a scene scales them to size; told apart by their outlines.
MeshData Pawn() {
    std::vector<Vector2> outline = Foot(0.26f);
    outline.insert(outline.end(), {{0.17f, 0.0f}, {0.3f, 0.04f}, {0.3f, 0.08f}});
    AddBall(outline, 0.25f, 0.25f, 0.9f);
    return Lathe(outline);
}

// A tower with a flat top and four battlements around it.
MeshData Rook() {
    std::vector<Vector2> outline = Foot(0.36f);
    outline.insert(outline.end(), {{0.32f, 0.2f}, {0.42f, 0.3f}, {0.42f, 0.36f}});
    MeshData mesh = Lathe(outline);
    for (int side = 0; side < 4; ++side) {
        const float angle = PI * 0.5f * static_cast<float>(side);
        const Vector3 centre(0.3f * std::sin(angle), 0.0f, 0.3f * std::cos(angle));
        AddBox(mesh, centre + Vector3(-0.12f, 0.36f, -0.12f), centre + Vector3(0.12f, 0.5f, 0.12f));
    }
    return mesh;
}

// A turned base with a horse's head: neck, muzzle forward (+Z) and ears.
MeshData Knight() {
    std::vector<Vector2> outline = Foot(0.36f);
    outline.insert(outline.end(), {{0.34f, -0.2f}, {0.3f, -0.16f}});
    MeshData mesh = Lathe(outline);
    AddBox(mesh, {-0.16f, -0.16f, -0.3f}, {0.16f, 0.36f, 0.12f});  // neck and head
    AddBox(mesh, {-0.13f, 0.1f, 0.12f}, {0.13f, 0.32f, 0.42f});    // muzzle
    AddBox(mesh, {-0.14f, 0.36f, -0.22f}, {-0.04f, 0.5f, -0.1f});  // ears
    AddBox(mesh, {0.04f, 0.36f, -0.22f}, {0.14f, 0.5f, -0.1f});
    return mesh;
}

// A slim stem, a collar and a pointed mitre with a small ball on top.
MeshData Bishop() {
    std::vector<Vector2> outline = Foot(0.22f);
    outline.insert(outline.end(), {{0.13f, -0.02f},
                                   {0.28f, 0.02f},
                                   {0.28f, 0.06f},
                                   {0.14f, 0.09f},
                                   {0.24f, 0.18f},
                                   {0.22f, 0.3f},
                                   {0.1f, 0.4f},
                                   {0.05f, 0.42f}});
    AddBall(outline, 0.45f, 0.05f, 1.2f);
    return Lathe(outline);
}

// A tall stem flaring into an open crown, a ball on top.
MeshData Queen() {
    std::vector<Vector2> outline = Foot(0.24f);
    outline.insert(outline.end(), {{0.14f, 0.08f},
                                   {0.28f, 0.14f},
                                   {0.28f, 0.18f},
                                   {0.16f, 0.2f},
                                   {0.34f, 0.36f},
                                   {0.24f, 0.37f},
                                   {0.18f, 0.4f},
                                   {0.06f, 0.42f}});
    AddBall(outline, 0.45f, 0.05f, 1.2f);
    return Lathe(outline);
}

// The tallest: a stem, a domed top and a cross.
MeshData King() {
    std::vector<Vector2> outline = Foot(0.25f);
    outline.insert(outline.end(), {{0.15f, 0.04f},
                                   {0.3f, 0.1f},
                                   {0.3f, 0.14f},
                                   {0.17f, 0.16f},
                                   {0.3f, 0.26f},
                                   {0.2f, 0.3f},
                                   {0.04f, 0.3f}});
    MeshData mesh = Lathe(outline);
    AddBox(mesh, {-0.04f, 0.3f, -0.04f}, {0.04f, 0.5f, 0.04f});
    AddBox(mesh, {-0.12f, 0.38f, -0.04f}, {0.12f, 0.44f, 0.04f});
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
    _meshes.emplace("pawn", Pawn());
    _meshes.emplace("rook", Rook());
    _meshes.emplace("knight", Knight());
    _meshes.emplace("bishop", Bishop());
    _meshes.emplace("queen", Queen());
    _meshes.emplace("king", King());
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
