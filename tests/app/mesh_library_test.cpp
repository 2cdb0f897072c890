/*
 * Checks the built-in meshes by walking the raw vertex and index data that MeshLibrary hands out
 * by name. One test pins the size of each named mesh and its basic validity, and the others look
 * at normals, chess outlines, the quad's orientation and the lookup of unknown names. Each test
 * builds its own library, so no state passes between them. Sizes are compared through Bounds,
 * which needs a mesh with at least one vertex.
 */
#include "app/render/mesh_library.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace vellumbra::app {
namespace {

struct Extent {
    engine::Vector3 Min;
    engine::Vector3 Max;
};

// Starts from the first vertex instead of zero, so a mesh lying away from the origin is not
// stretched to include it. The mesh must have a vertex, as front() on an empty vector is
// undefined.
Extent Bounds(const MeshData& mesh) {
    Extent extent{mesh.Vertices.front().Position, mesh.Vertices.front().Position};
    for (const MeshVertex& vertex : mesh.Vertices) {
        extent.Min = glm::min(extent.Min, vertex.Position);
        extent.Max = glm::max(extent.Max, vertex.Position);
    }
    return extent;
}

TEST(MeshLibraryTest, EveryMeshIsWellFormedAndOfItsDocumentedSize) {
    struct Case {
        const char* Name;
        engine::Vector3 Min;
        engine::Vector3 Max;
    };
    const Case cases[] = {
        {"cube", {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
        {"sphere", {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
        {"capsule", {-0.5f, -1.0f, -0.5f}, {0.5f, 1.0f, 0.5f}},
        {"cylinder", {-0.5f, -1.0f, -0.5f}, {0.5f, 1.0f, 0.5f}},
        {"plane", {-5.0f, 0.0f, -5.0f}, {5.0f, 0.0f, 5.0f}},
        {"quad", {-0.5f, -0.5f, 0.0f}, {0.5f, 0.5f, 0.0f}},
        {"cone", {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
        {"bottle", {-0.25f, -0.5f, -0.25f}, {0.25f, 0.5f, 0.25f}},
        {"pawn", {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
        {"rook", {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
        {"knight", {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
        {"bishop", {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
        {"queen", {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
        {"king", {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
    };
    MeshLibrary library;
    // Comparing the counts makes a mesh added to the library without a row here fail the test.
    EXPECT_EQ(library.Names().size(), std::size(cases));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const MeshData* mesh = library.Find(c.Name);
        ASSERT_NE(mesh, nullptr);
        // Stops the test early: a non-empty index list whose entries are all below the vertex
        // count also proves there is a vertex for Bounds to start from.
        ASSERT_FALSE(mesh->Indices.empty());
        EXPECT_EQ(mesh->Indices.size() % 3, 0u);
        for (std::uint32_t index : mesh->Indices) {
            ASSERT_LT(index, mesh->Vertices.size());
        }
        for (const MeshVertex& vertex : mesh->Vertices) {
            ASSERT_NEAR(glm::length(vertex.Normal), 1.0f, 1e-4f);
            ASSERT_GE(vertex.Uv.x, 0.0f);
            ASSERT_LE(vertex.Uv.y, 1.0f);
        }
        Extent extent = Bounds(*mesh);
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(extent.Min[axis], c.Min[axis], 1e-4f) << "axis " << axis;
            EXPECT_NEAR(extent.Max[axis], c.Max[axis], 1e-4f) << "axis " << axis;
        }
    }
}

// Normals must point away from the centre, or lighting shades the far side.
TEST(MeshLibraryTest, ClosedMeshesHaveOutwardNormals) {
    MeshLibrary library;
    for (const char* name : {"cube", "sphere", "capsule", "cylinder", "cone", "bottle"}) {
        for (const MeshVertex& vertex : library.Find(name)->Vertices) {
            // A vertex at the centre has no outward direction, so it is skipped. The small
            // negative limit below leaves room for rounding where normal and position are
            // perpendicular.
            if (glm::length(vertex.Position) > 1e-4f) {
                ASSERT_GE(glm::dot(vertex.Normal, vertex.Position), -1e-4f) << name;
            }
        }
    }
}

// The chess pieces share their size, so only their outlines tell them apart:
// the widest point of each tenth of the height must differ between any two.
TEST(MeshLibraryTest, ChessPiecesHaveOutlinesOfTheirOwn) {
    constexpr int BANDS = 10;
    auto outline = [](const MeshData& mesh) {
        // Zeroed at the start, so a band without vertices counts as width 0.
        std::array<float, BANDS> widest{};
        for (const MeshVertex& vertex : mesh.Vertices) {
            // Maps y from -0.5..0.5 to bands 0..9: y = 0.12 gives 6.2 and so band 6. The top, y =
            // 0.5, gives 10 and is clamped to 9 to stay inside the array.
            const int band =
                std::min(BANDS - 1, static_cast<int>((vertex.Position.y + 0.5f) * BANDS));
            // Takes the larger of the two axis distances, not the true radius: x 0.3 with z 0.4
            // counts as 0.4, not 0.5.
            const float radius = std::max(std::abs(vertex.Position.x), std::abs(vertex.Position.z));
            widest[static_cast<std::size_t>(band)] =
                std::max(widest[static_cast<std::size_t>(band)], radius);
        }
        return widest;
    };
    MeshLibrary library;
    const char* pieces[] = {"pawn", "rook", "knight", "bishop", "queen", "king"};
    for (const char* first : pieces) {
        for (const char* second : pieces) {
            // Comparing pointers is enough here, since both loops walk the same array.
            if (first == second) {
                continue;
            }
            const auto a = outline(*library.Find(first));
            const auto b = outline(*library.Find(second));
            float difference = 0.0f;
            for (int band = 0; band < BANDS; ++band) {
                difference +=
                    std::abs(a[static_cast<std::size_t>(band)] - b[static_cast<std::size_t>(band)]);
            }
            // The differences are summed over the ten bands: 0.03 in each gives 0.3 and passes,
            // 0.01 in each gives 0.1 and fails.
            EXPECT_GT(difference, 0.2f) << first << " and " << second;
        }
    }
}

// A picture on a quad reads upright to a camera looking along +Z at it.
TEST(MeshLibraryTest, QuadFacesACameraLookingAlongForwardWithItsPictureUpright) {
    MeshLibrary library;
    for (const MeshVertex& vertex : library.Find("quad")->Vertices) {
        EXPECT_EQ(vertex.Normal, engine::Vector3(0, 0, -1));
        EXPECT_EQ(vertex.Uv.x,
                  vertex.Position.x + 0.5f);  // left of the picture on the camera's left
        EXPECT_EQ(vertex.Uv.y, vertex.Position.y + 0.5f);  // top of the picture up
    }
}

TEST(MeshLibraryTest, UnknownNamesFallBackToTheCube) {
    MeshLibrary library;
    EXPECT_EQ(library.Find("teapot"), nullptr);
    // Addresses are compared, so the fallback has to be the library's own cube and not an equal
    // copy.
    EXPECT_EQ(&library.FindOrFallback("teapot"), library.Find("cube"));
    EXPECT_EQ(&library.FindOrFallback("sphere"), library.Find("sphere"));
}

}  // namespace
}  // namespace vellumbra::app
