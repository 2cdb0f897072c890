#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vellumbra/engine/math.hpp"

namespace vellumbra::app {

struct MeshVertex {
    engine::Vector3 Position{0.0f};
    engine::Vector3 Normal{0.0f, 1.0f, 0.0f};
    engine::Vector2 Uv{0.0f};  // v = 0 at the bottom of the texture
};

// Triangles over a vertex list, in the object's own space (metres).
struct MeshData {
    std::vector<MeshVertex> Vertices;
    std::vector<std::uint32_t> Indices;  // three per triangle
};

// The meshes a Renderer's Mesh can name (in any case), made procedurally.
// Sizes follow the usual primitives, so scenes can scale them to size:
//  "cube"      1 m on each side, centred;
//  "sphere"    1 m across, centred;
//  "capsule"   2 m tall along Y, 1 m across;
//  "cylinder"  2 m tall along Y, 1 m across, capped;
//  "plane"     10 m square in XZ, facing +Y;
//  "quad"      1 m square in XY, facing -Z (towards a camera looking along +Z),
//              texture upright as seen from that side (pictures, faces);
//  "cone"      1 m tall along Y, 1 m across at its base below, tip up (hats);
//  "bottle"    1 m tall along Y, 0.5 m across its body, neck up;
//  "pawn", "rook", "knight", "bishop", "queen", "king"
//              chess pieces 1 m tall along Y, centred, 1 m across the foot;
//              the knight's muzzle points along +Z.
class MeshLibrary {
public:
    static constexpr std::string_view FALLBACK = "cube";

    MeshLibrary();

    // The mesh with this name, or null for a name the app does not know.
    const MeshData* Find(std::string_view name) const;
    // The mesh for a renderer: unknown names draw as the fallback cube.
    const MeshData& FindOrFallback(std::string_view name) const;
    std::vector<std::string> Names() const;

private:
    std::map<std::string, MeshData, std::less<>> _meshes;
};

}  // namespace vellumbra::app
