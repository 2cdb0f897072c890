/*
 * Holds the data that renderers draw with: a material, morph weights, or line points. Materials
 * are copied on first individual use, so renderers can share one until then. Indexed reads outside
 * the range quietly return zero, while indexed writes there log a warning and change nothing.
 */
#include "vellumbra/engine/render/renderer.hpp"

#include <algorithm>

#include "vellumbra/engine/device.hpp"
#include "vellumbra/engine/scene_object.hpp"

namespace vellumbra::engine {

void Renderer::SetSharedMaterial(std::shared_ptr<engine::Material> material) {
    _shared = std::move(material);
    // Drops the private copy, so the next Material call copies the new shared material and earlier
    // changes to the old copy no longer apply here.
    _own.reset();
}

// The first call makes the private copy, or a default material if none is shared; later calls
// return that same copy. Changes made through it leave the shared object alone.
const std::shared_ptr<engine::Material>& Renderer::Material() {
    if (!_own) {
        _own = _shared ? std::make_shared<engine::Material>(*_shared)
                       : std::make_shared<engine::Material>();
    }
    return _own;
}

MorphWeights::MorphWeights(int shapeCount, std::shared_ptr<engine::Material> material)
    : Renderer(std::move(material)), _weights(static_cast<std::size_t>(std::max(shapeCount, 0))) {}

// Weights of remaining shapes are kept, new ones start at 0, and a negative count empties the
// list.
void MorphWeights::SetShapeCount(int count) {
    _weights.resize(static_cast<std::size_t>(std::max(count, 0)), 0.0f);
}

float MorphWeights::Weight(int shape) const {
    return shape >= 0 && shape < ShapeCount() ? _weights[static_cast<std::size_t>(shape)] : 0.0f;
}

void MorphWeights::SetWeight(int shape, float weight) {
    if (shape < 0 || shape >= ShapeCount()) {
        GetDevice().GetLog().Warning("MorphWeights on \"{}\": no shape {} (it has {}); ignored",
                                     Object().Name(), shape, ShapeCount());
        return;
    }
    // NaN is taken as 0, so a bad sample can never leave a shape undefined.
    _weights[static_cast<std::size_t>(shape)] =
        weight > 0.0f ? std::min(weight, MAXIMUM_WEIGHT) : 0.0f;
}

void LineRenderer::SetPositionCount(int count) {
    _points.resize(static_cast<std::size_t>(std::max(count, 0)), Vector3(0.0f));
}

// Replaces the count along with the points.
void LineRenderer::SetPositions(std::span<const Vector3> points) {
    _points.assign(points.begin(), points.end());
}

Vector3 LineRenderer::GetPosition(int index) const {
    return index >= 0 && index < PositionCount() ? _points[static_cast<std::size_t>(index)]
                                                 : Vector3(0.0f);
}

void LineRenderer::SetPosition(int index, const Vector3& point) {
    if (index < 0 || index >= PositionCount()) {
        GetDevice().GetLog().Warning("LineRenderer on \"{}\": no point {} (it has {}); ignored",
                                     Object().Name(), index, PositionCount());
        return;
    }
    _points[static_cast<std::size_t>(index)] = point;
}

// Points are stored in the object's local space. An index out of range yields the transformed
// local origin.
Vector3 LineRenderer::WorldPosition(int index) const {
    return Object().TransformPoint(GetPosition(index));
}

}  // namespace vellumbra::engine
