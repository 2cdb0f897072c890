#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "vellumbra/engine/component.hpp"
#include "vellumbra/engine/math.hpp"
#include "vellumbra/engine/render/material.hpp"

namespace vellumbra::engine {

// Something the app draws for its object: a mesh (named by Mesh, an asset name
// the app knows) with a material. The component's own switch (SetEnabled)
// shows and hides it; it is drawn while IsVisible(). Lookups that skip
// disabled components skip hidden renderers too; pass Inactive::Include to
// find them.
class Renderer : public Component {
public:
    explicit Renderer(std::shared_ptr<engine::Material> material = nullptr)
        : _shared(std::move(material)) {}

    std::string Mesh;
    // Whether the app draws a soft shadow on the surfaces below the part
    // (scene data: avatars' bodies, the table), sized after its scale.
    bool CastsShadow = false;

    bool IsVisible() const { return IsActiveAndEnabled(); }

    // The material the renderer draws with: its own copy once Material() has
    // been called, otherwise the shared one (possibly none).
    const std::shared_ptr<engine::Material>& SharedMaterial() const {
        return _own ? _own : _shared;
    }
    // Swaps the material whole: the renderer draws with `material` and drops
    // any copy of its own.
    void SetSharedMaterial(std::shared_ptr<engine::Material> material);
    // The renderer's own material: on the first call a copy of the shared one
    // (or a new default material when there is none), later the same copy.
    // Changing it changes no other renderer.
    const std::shared_ptr<engine::Material>& Material();
    bool HasOwnMaterial() const { return _own != nullptr; }

private:
    std::shared_ptr<engine::Material> _shared;
    std::shared_ptr<engine::Material> _own;
};

// A mesh renderer with morph shapes (blend shapes): each shape's weight runs
// from 0 (off) to 100 (fully applied).
class MorphWeights : public Renderer {
public:
    static constexpr float MAXIMUM_WEIGHT = 100.0f;

    explicit MorphWeights(int shapeCount = 0, std::shared_ptr<engine::Material> material = nullptr);

    int ShapeCount() const { return static_cast<int>(_weights.size()); }
    // Keeps the weights of the shapes that remain; new shapes start at 0.
    // Negative counts as 0.
    void SetShapeCount(int count);
    // The weight of a shape, 0 for an index out of range.
    float Weight(int shape) const;
    // Clamped to [0, 100]. An index out of range is logged and ignored.
    void SetWeight(int shape, float weight);

private:
    std::vector<float> _weights;
};

// A line through points in its object's own space (they move with the object),
// coloured and sized from StartColor / StartWidth at the first point to
// EndColor / EndWidth at the last. Lines with a higher SortingOrder draw over
// lower ones.
class LineRenderer : public Renderer {
public:
    using Renderer::Renderer;

    Vector4 StartColor{1.0f, 1.0f, 1.0f, 1.0f};
    Vector4 EndColor{1.0f, 1.0f, 1.0f, 1.0f};
    float StartWidth = 0.1f;  // metres
    float EndWidth = 0.1f;
    int SortingOrder = 0;

    int PositionCount() const { return static_cast<int>(_points.size()); }
    // Grows with points at the origin or cuts the end; negative counts as 0.
    void SetPositionCount(int count);
    // Replaces every point.
    void SetPositions(std::span<const Vector3> points);
    const std::vector<Vector3>& Positions() const { return _points; }
    // An index out of range reads the origin; writing one is logged and ignored.
    Vector3 GetPosition(int index) const;
    void SetPosition(int index, const Vector3& point);
    void AddPosition(const Vector3& point) { _points.push_back(point); }
    // The point in world space, through the object's current pose.
    Vector3 WorldPosition(int index) const;

private:
    std::vector<Vector3> _points;
};

}  // namespace vellumbra::engine
