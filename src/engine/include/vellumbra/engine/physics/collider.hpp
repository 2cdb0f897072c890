#pragma once

#include <cstdint>

#include "vellumbra/engine/component.hpp"
#include "vellumbra/engine/math.hpp"
#include "vellumbra/engine/physics/bounds.hpp"

namespace vellumbra::engine {

class Collider;
class PhysicsWorld;

// Trigger notifications, for a component that also derives from this:
// `class Door : public Component, public TriggerListener`. The physics world
// calls the enabled, active listeners on both objects of an overlap, during
// the physics step (see PhysicsWorld for the order and for what ends an
// overlap). `other` is the collider on the far side; it lives for the call, so
// keep Handle<Collider>(&other) rather than the reference.
class TriggerListener {
public:
    virtual ~TriggerListener() = default;
    // The first physics step in which the two overlap.
    virtual void OnTriggerEnter(Collider& other) { (void)other; }
    // Every later physics step in which they still overlap.
    virtual void OnTriggerStay(Collider& other) { (void)other; }
    // Once, when the overlap ends or one side stops taking part.
    virtual void OnTriggerExit(Collider& other) { (void)other; }
};

enum class ColliderKind { Box, Sphere, Capsule };
enum class CapsuleAxis { X, Y, Z };

// A collider's shape in world units: its object's world scale applied to the
// sizes, in the object's orientation, centred on WorldCenter().
struct ColliderShape {
    ColliderKind Kind = ColliderKind::Box;
    Vector3 HalfExtents{0.0f};  // Box
    float Radius = 0.0f;        // Sphere, Capsule
    float HalfSegment = 0.0f;   // Capsule: half the distance between its cap centres
    CapsuleAxis Axis = CapsuleAxis::Y;
};

// A shape on a scene object that ray casts hit, triggers notice and physics
// bodies collide with. Sizes and Center are in the object's local units; the
// collider follows the object's world pose and scale, read at every physics
// step (and by PhysicsWorld::SyncPoses). It takes part while it is enabled and
// its object is active in the hierarchy. A solid collider with no PhysicsBody
// on its object or above it is static: bodies bounce off it, wherever its
// object is moved.
class Collider : public Component {
public:
    // Bullet's own defaults: a moderate grip and no bounce.
    static constexpr float DEFAULT_FRICTION = 0.5f;
    static constexpr float DEFAULT_RESTITUTION = 0.0f;

    Vector3 Center{0.0f};
    // How much the surface grips what slides on it (0 is ice); a contact uses
    // the product of both sides' friction. Read at every physics step. A body
    // made of several colliders uses the largest friction among them.
    float Friction = DEFAULT_FRICTION;
    // How much of the speed into a contact comes back out of it (0 no bounce,
    // 1 a perfect bounce); a contact uses the product of both sides' values.
    // Read at every physics step; a body uses the largest among its colliders.
    // Values that are not finite count as the default; both are clamped to be
    // at least 0, restitution to at most 1.
    float Restitution = DEFAULT_RESTITUTION;
    // A trigger is not solid: bodies pass through it, and overlaps with it are
    // reported to TriggerListener components.
    bool IsTrigger = false;

    virtual ColliderKind Kind() const = 0;
    ColliderShape WorldShape() const;
    // Where Center lies in the world.
    Vector3 WorldCenter() const;
    // The world-aligned box around the shape as it is now.
    Bounds GetBounds() const;
    // True when the world point is inside the shape or on its surface.
    bool ContainsPoint(const Vector3& point) const;

protected:
    explicit Collider(const Vector3& center) : Center(center) {}
    // The shape in the object's local units, before its scale.
    virtual ColliderShape LocalShape() const = 0;

    void OnEnable() final;
    void OnDisable() final;

private:
    friend class PhysicsWorld;
    PhysicsWorld* _physics = nullptr;
};

// A box of Size (full edge lengths) around Center.
class BoxCollider : public Collider {
public:
    explicit BoxCollider(const Vector3& size = Vector3(1.0f), const Vector3& center = Vector3(0.0f))
        : Collider(center), Size(size) {}
    Vector3 Size;
    ColliderKind Kind() const override { return ColliderKind::Box; }

protected:
    ColliderShape LocalShape() const override;
};

// A ball around Center. Under non-uniform scale it stays round, with its radius
// scaled by the largest axis of the object's scale.
class SphereCollider : public Collider {
public:
    explicit SphereCollider(float radius = 0.5f, const Vector3& center = Vector3(0.0f))
        : Collider(center), Radius(radius) {}
    float Radius;
    ColliderKind Kind() const override { return ColliderKind::Sphere; }

protected:
    ColliderShape LocalShape() const override;
};

// A capsule along Axis: Height is its whole length cap to cap (a height below
// twice the radius gives a ball). The radius scales with the larger of the two
// other axes of the object's scale, the height with the scale along Axis.
class CapsuleCollider : public Collider {
public:
    explicit CapsuleCollider(float radius = 0.5f, float height = 2.0f,
                             CapsuleAxis axis = CapsuleAxis::Y,
                             const Vector3& center = Vector3(0.0f))
        : Collider(center), Radius(radius), Height(height), Axis(axis) {}
    float Radius;
    float Height;
    CapsuleAxis Axis;
    ColliderKind Kind() const override { return ColliderKind::Capsule; }

protected:
    ColliderShape LocalShape() const override;
};

}  // namespace vellumbra::engine
