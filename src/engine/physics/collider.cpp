/*
 * Turns a collider's own dimensions into a world-space shape and answers bounds and containment
 * queries from it. Each concrete collider supplies LocalShape, WorldShape applies the object's
 * world scale, and GetBounds and ContainsPoint add its rotation and centre. Nothing is cached, so
 * every query sees the current transform. Enabling registers the collider with the PhysicsWorld
 * service, and disabling removes it again.
 */
#include "vellumbra/engine/physics/collider.hpp"

#include <algorithm>
#include <cmath>

#include "vellumbra/engine/device.hpp"
#include "vellumbra/engine/physics/physics_world.hpp"
#include "vellumbra/engine/scene_object.hpp"

namespace vellumbra::engine {

namespace {

int AxisIndex(CapsuleAxis axis) {
    return static_cast<int>(axis);
}

Vector3 AxisVector(CapsuleAxis axis) {
    Vector3 unit(0.0f);
    unit[AxisIndex(axis)] = 1.0f;
    return unit;
}

float MaxComponent(const Vector3& v) {
    return std::max({v.x, v.y, v.z});
}

// The shape scaled by the object's world scale. Mirrored axes (negative
// scale) give the same shape as positive ones.
ColliderShape Scaled(ColliderShape shape, const Vector3& lossyScale) {
    const Vector3 scale = glm::abs(lossyScale);
    switch (shape.Kind) {
        case ColliderKind::Box:
            shape.HalfExtents *= scale;
            break;
        case ColliderKind::Sphere:
            // A sphere cannot stretch, so the largest axis decides: radius 0.5 under scale (1, 2,
            // 3) becomes 1.5.
            shape.Radius *= MaxComponent(scale);
            break;
        case ColliderKind::Capsule: {
            const int along = AxisIndex(shape.Axis);
            float across = 0.0f;
            for (int i = 0; i < 3; ++i) {
                if (i != along) {
                    across = std::max(across, scale[i]);
                }
            }
            // HalfSegment holds half the whole height until the radius is known.
            const float halfHeight = shape.HalfSegment * scale[along];
            shape.Radius *= across;
            // The radius must already be scaled here. Height 2 and radius 0.5 along y, under scale
            // (1, 3, 1), give 3 - 0.5 = 2.5. A capsule shorter than its diameter clamps to 0 and
            // becomes a sphere.
            shape.HalfSegment = std::max(0.0f, halfHeight - shape.Radius);
            break;
        }
    }
    return shape;
}

}  // namespace

bool Bounds::Contains(const Vector3& point) const {
    const Vector3 low = Min();
    const Vector3 high = Max();
    return point.x >= low.x && point.x <= high.x && point.y >= low.y && point.y <= high.y &&
           point.z >= low.z && point.z <= high.z;
}

ColliderShape Collider::WorldShape() const {
    return Scaled(LocalShape(), Object().LossyScale());
}

Vector3 Collider::WorldCenter() const {
    return Object().TransformPoint(Center);
}

Bounds Collider::GetBounds() const {
    const ColliderShape shape = WorldShape();
    const Quaternion rotation = math::Normalize(Object().Rotation());
    Bounds bounds{WorldCenter(), Vector3(0.0f)};
    switch (shape.Kind) {
        case ColliderKind::Box:
            for (int axis = 0; axis < 3; ++axis) {
                Vector3 unit(0.0f);
                unit[axis] = shape.HalfExtents[axis];
                // Summing the absolute reach of the three rotated half-edges gives the tightest
                // axis-aligned box. Half extents (2, 0.5, 1) turned 45 degrees about y reach about
                // 1.41 + 0.71 = 2.12 along x.
                bounds.Extents += glm::abs(math::Rotate(rotation, unit));
            }
            break;
        case ColliderKind::Sphere:
            bounds.Extents = Vector3(shape.Radius);
            break;
        case ColliderKind::Capsule:
            // Rotation only changes the reach of the inner segment; the round caps add the radius
            // equally on every axis.
            bounds.Extents =
                glm::abs(math::Rotate(rotation, AxisVector(shape.Axis))) * shape.HalfSegment +
                Vector3(shape.Radius);
            break;
    }
    return bounds;
}

bool Collider::ContainsPoint(const Vector3& point) const {
    const ColliderShape shape = WorldShape();
    const Quaternion rotation = math::Normalize(Object().Rotation());
    // Undoes position and rotation but not scale, which the shape's dimensions already include.
    const Vector3 local = math::Rotate(math::Inverse(rotation), point - WorldCenter());
    switch (shape.Kind) {
        case ColliderKind::Box:
            return std::abs(local.x) <= shape.HalfExtents.x &&
                   std::abs(local.y) <= shape.HalfExtents.y &&
                   std::abs(local.z) <= shape.HalfExtents.z;
        case ColliderKind::Sphere:
            return glm::length(local) <= shape.Radius;
        case ColliderKind::Capsule: {
            Vector3 nearest(0.0f);
            const int along = AxisIndex(shape.Axis);
            // Clamping finds the closest point of the inner segment. With axis y and half segment
            // 1, local (0.3, 1.4, 0) is measured from (0, 1, 0), a distance of 0.5.
            nearest[along] = math::Clamp(local[along], -shape.HalfSegment, shape.HalfSegment);
            return glm::length(local - nearest) <= shape.Radius;
        }
    }
    return false;
}

void Collider::OnEnable() {
    _physics = &GetDevice().Service<PhysicsWorld>();
    _physics->AddCollider(*this);
}

void Collider::OnDisable() {
    if (_physics != nullptr) {
        PhysicsWorld* physics = _physics;
        // Cleared before the call, so a repeated OnDisable does nothing.
        _physics = nullptr;
        physics->RemoveCollider(*this);
    }
}

ColliderShape BoxCollider::LocalShape() const {
    ColliderShape shape;
    shape.Kind = ColliderKind::Box;
    shape.HalfExtents = glm::abs(Size) * 0.5f;
    return shape;
}

ColliderShape SphereCollider::LocalShape() const {
    ColliderShape shape;
    shape.Kind = ColliderKind::Sphere;
    shape.Radius = std::abs(Radius);
    return shape;
}

ColliderShape CapsuleCollider::LocalShape() const {
    ColliderShape shape;
    shape.Kind = ColliderKind::Capsule;
    shape.Radius = std::abs(Radius);
    // Half the full height, caps included; Scaled subtracts the radius later because the two scale
    // by different axes.
    shape.HalfSegment = std::abs(Height) * 0.5f;
    shape.Axis = Axis;
    return shape;
}

}  // namespace vellumbra::engine
