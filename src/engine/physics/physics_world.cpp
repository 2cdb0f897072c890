#include "vellumbra/engine/physics/physics_world.hpp"

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>

#include "vellumbra/engine/device.hpp"
#include "vellumbra/engine/physics/collider.hpp"
#include "vellumbra/engine/physics/physics_body.hpp"
#include "vellumbra/engine/scene_object.hpp"

namespace vellumbra::engine {

namespace {

// Bullet misbehaves with shapes of no size, so sizes are held at least this.
constexpr float MIN_EXTENT = 1e-4f;
// And at most this, which also stands in for sizes that are not finite.
constexpr float MAX_EXTENT = 1e6f;

float Extent(float size) {
    return std::isfinite(size) ? std::clamp(size, MIN_EXTENT, MAX_EXTENT) : MIN_EXTENT;
}
// Bullet rounds box corners by this margin (inside the box's size); small
// boxes get a smaller one so their corners stay sharp in proportion.
constexpr float BOX_MARGIN = 0.04f;
// Shapes closer than this count as touching.
constexpr float TOUCH_TOLERANCE = 1e-4f;
// Bodies whose bounds come this close to a body or static collider that goes
// away or moves are woken: what rested on it must fall.
constexpr float WAKE_MARGIN = 0.01f;

float Friction(float value) {
    return std::isfinite(value) ? std::max(value, 0.0f) : Collider::DEFAULT_FRICTION;
}
float Restitution(float value) {
    return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : Collider::DEFAULT_RESTITUTION;
}

btVector3 ToBullet(const Vector3& v) {
    return btVector3(v.x, v.y, v.z);
}
Vector3 FromBullet(const btVector3& v) {
    return Vector3(v.x(), v.y(), v.z());
}
btQuaternion ToBullet(const Quaternion& q) {
    return btQuaternion(q.x, q.y, q.z, q.w);
}
Quaternion FromBullet(const btQuaternion& q) {
    return Quaternion(q.w(), q.x(), q.y(), q.z());
}

bool SameShape(const ColliderShape& a, const ColliderShape& b) {
    return a.Kind == b.Kind && a.HalfExtents == b.HalfExtents && a.Radius == b.Radius &&
           a.HalfSegment == b.HalfSegment && a.Axis == b.Axis;
}

std::unique_ptr<btCollisionShape> MakeShape(const ColliderShape& shape) {
    switch (shape.Kind) {
        case ColliderKind::Box: {
            const Vector3 half(Extent(shape.HalfExtents.x), Extent(shape.HalfExtents.y),
                               Extent(shape.HalfExtents.z));
            auto box = std::make_unique<btBoxShape>(ToBullet(half));
            const float smallest = std::min({half.x, half.y, half.z});
            box->setMargin(std::min(BOX_MARGIN, 0.25f * smallest));
            return box;
        }
        case ColliderKind::Sphere:
            return std::make_unique<btSphereShape>(Extent(shape.Radius));
        case ColliderKind::Capsule: {
            const float radius = Extent(shape.Radius);
            const float segment = std::isfinite(shape.HalfSegment)
                                      ? std::clamp(2.0f * shape.HalfSegment, 0.0f, MAX_EXTENT)
                                      : 0.0f;
            switch (shape.Axis) {
                case CapsuleAxis::X:
                    return std::make_unique<btCapsuleShapeX>(radius, segment);
                case CapsuleAxis::Y:
                    return std::make_unique<btCapsuleShape>(radius, segment);
                case CapsuleAxis::Z:
                    return std::make_unique<btCapsuleShapeZ>(radius, segment);
            }
            break;
        }
    }
    return std::make_unique<btSphereShape>(MIN_EXTENT);
}

// Whether a point given in the shape's own frame lies inside it or on it.
bool ShapeContains(const ColliderShape& shape, const btVector3& local) {
    switch (shape.Kind) {
        case ColliderKind::Box:
            return std::abs(local.x()) <= shape.HalfExtents.x &&
                   std::abs(local.y()) <= shape.HalfExtents.y &&
                   std::abs(local.z()) <= shape.HalfExtents.z;
        case ColliderKind::Sphere:
            return local.length() <= shape.Radius;
        case ColliderKind::Capsule: {
            btVector3 nearest(0, 0, 0);
            const int along = static_cast<int>(shape.Axis);
            nearest[along] = std::clamp(local[along], -shape.HalfSegment, shape.HalfSegment);
            return (local - nearest).length() <= shape.Radius;
        }
    }
    return false;
}

bool IsFinite(const btTransform& transform) {
    const btVector3& origin = transform.getOrigin();
    const btMatrix3x3& basis = transform.getBasis();
    bool finite =
        std::isfinite(origin.x()) && std::isfinite(origin.y()) && std::isfinite(origin.z());
    for (int row = 0; row < 3; ++row) {
        finite = finite && std::isfinite(basis[row].x()) && std::isfinite(basis[row].y()) &&
                 std::isfinite(basis[row].z());
    }
    return finite;
}

// Bullet turns by a quaternion of any length, so only a zero one needs care.
btQuaternion RotationOf(const SceneObject& object) {
    const Quaternion rotation = object.Rotation();
    const float lengthSquared = glm::dot(rotation, rotation);
    if (!(lengthSquared > 0.0f) || !std::isfinite(lengthSquared)) {
        return btQuaternion::getIdentity();
    }
    return ToBullet(rotation);
}

btTransform ObjectTransform(const SceneObject& object) {
    btTransform transform(RotationOf(object), ToBullet(object.Position()));
    return transform;
}

// Where a collider sits in the frame of the body it belongs to (the body
// object's world position and rotation). It is worked out from the local poses
// below the body object, not from world poses read back, since a body's pose
// written every step would make it drift by rounding.
btTransform OffsetIn(const SceneObject& bodyObject, const Collider& collider) {
    Vector3 position = collider.Center;
    Quaternion rotation(1.0f, 0.0f, 0.0f, 0.0f);
    for (const SceneObject* object = &collider.Object(); object != &bodyObject && object != nullptr;
         object = object->Parent()) {
        position = object->LocalPosition() +
                   math::Rotate(object->LocalRotation(), object->LocalScale() * position);
        rotation = object->LocalRotation() * rotation;
    }
    position *= bodyObject.LossyScale();
    return btTransform(ToBullet(rotation), ToBullet(position));
}

struct BodyEntry;

// A collider taking part: its shape, its entry in the query world (ray casts
// and trigger tests), and its place in the simulation (static on its own, a
// child of its object's body, or nothing for a trigger).
struct ColliderEntry {
    Collider* Owner = nullptr;
    Handle<Collider> Alive;
    std::uint64_t Order = 0;
    ColliderShape Shape;
    std::unique_ptr<btCollisionShape> BulletShape;
    btCollisionObject Query;
    btTransform Transform = btTransform::getIdentity();
    bool Trigger = false;
    bool FollowsBody = false;                  // its object or one above it has a body
    std::unique_ptr<btCollisionObject> Solid;  // in the simulation when InSimulation
    bool InSimulation = false;
    BodyEntry* Body = nullptr;
    // Where the collider sits in its body's frame (the object's), scaled.
    btTransform OffsetInBody = btTransform::getIdentity();

    bool TakesPart() const { return Alive.IsAlive() && Owner->IsActiveAndEnabled(); }
};

struct BodyEntry {
    PhysicsBody* Owner = nullptr;
    Handle<PhysicsBody> Alive;
    std::uint64_t Order = 0;
    btEmptyShape Empty;
    std::unique_ptr<btCompoundShape> Compound;
    std::unique_ptr<btRigidBody> Rigid;
    std::vector<ColliderEntry*> Children;
    bool Kinematic = false;
    bool ChildrenChanged = false;  // a child's shape or place changed
    bool Written = false;
    // A kinematic body's pose before and after this step, for the substeps.
    btTransform KinematicFrom = btTransform::getIdentity();
    btTransform KinematicTo = btTransform::getIdentity();
    Vector3 WrittenPosition{0.0f};
    Quaternion WrittenRotation{1.0f, 0.0f, 0.0f, 0.0f};
};

struct Overlap {
    Collider* First = nullptr;  // the collider that began to take part first
    Collider* Second = nullptr;
    // Whether each side has been sent OnTriggerEnter: only a side that was
    // told of the overlap is told of its end.
    bool FirstEntered = false;
    bool SecondEntered = false;
    bool Entered() const { return FirstEntered || SecondEntered; }
};

using OverlapKey = std::pair<std::uint64_t, std::uint64_t>;

enum class TriggerCall { Enter, Stay, Exit };

// Collects either the nearest hit or every hit of one ray.
class RayCollector : public btCollisionWorld::RayResultCallback {
public:
    RayCollector(const btVector3& origin, const btVector3& end, float length, LayerMask mask,
                 TriggerHits triggers, bool all)
        : _origin(origin),
          _end(end),
          _length(length),
          _mask(mask),
          _ignoreTriggers(triggers == TriggerHits::Ignore),
          _all(all) {}

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        const auto* entry = static_cast<const ColliderEntry*>(object->getUserPointer());
        if (entry == nullptr || !entry->Alive.IsAlive()) {
            return false;
        }
        // The flag as it is now, so that a collider made a trigger just after
        // it was added counts as one at once.
        if (_ignoreTriggers && entry->Owner->IsTrigger) {
            return false;
        }
        if ((LayerBit(entry->Owner->Object().Layer()) & _mask) == 0) {
            return false;
        }
        // Bullet tests every shape whose box the whole ray crosses; for the
        // nearest hit a shape whose box starts beyond the best hit so far
        // cannot win, and the box test is far cheaper than the shape's.
        if (!_all && m_collisionObject != nullptr &&
            EntryFraction(proxy->m_aabbMin, proxy->m_aabbMax) > m_closestHitFraction) {
            return false;
        }
        // Bullet's ray test already passes over a shape the ray starts in;
        // checking here too makes that our rule rather than a property of the
        // algorithm Bullet picks for the shape.
        return !ShapeContains(entry->Shape, entry->Transform.invXform(_origin));
    }

    btScalar addSingleResult(btCollisionWorld::LocalRayResult& result,
                             bool normalInWorldSpace) override {
        const btCollisionObject* object = result.m_collisionObject;
        const auto* entry = static_cast<const ColliderEntry*>(object->getUserPointer());
        btVector3 normal = normalInWorldSpace
                               ? result.m_hitNormalLocal
                               : object->getWorldTransform().getBasis() * result.m_hitNormalLocal;
        if (normal.length2() > 0) {
            normal.normalize();
        }
        RaycastHit hit;
        hit.Collider = entry->Alive;
        hit.Object = entry->Owner->Object().Self();
        hit.Point = FromBullet(_origin.lerp(_end, result.m_hitFraction));
        hit.Normal = FromBullet(normal);
        hit.Distance = result.m_hitFraction * _length;
        m_collisionObject = object;
        if (_all) {
            Hits.push_back(hit);
            return m_closestHitFraction;
        }
        m_closestHitFraction = result.m_hitFraction;
        Hits.assign(1, hit);
        return result.m_hitFraction;
    }

    std::vector<RaycastHit> Hits;

private:
    // Where along the ray (0 at the origin, 1 at its end) it enters the box.
    btScalar EntryFraction(const btVector3& low, const btVector3& high) const {
        const btVector3 delta = _end - _origin;
        btScalar entry = 0;
        for (int axis = 0; axis < 3; ++axis) {
            if (delta[axis] == 0) {
                continue;
            }
            const btScalar a = (low[axis] - _origin[axis]) / delta[axis];
            const btScalar b = (high[axis] - _origin[axis]) / delta[axis];
            entry = std::max(entry, std::min(a, b));
        }
        return entry;
    }

    btVector3 _origin;
    btVector3 _end;
    float _length;
    LayerMask _mask;
    bool _ignoreTriggers;
    bool _all;
};

class CandidateCollector : public btBroadphaseAabbCallback {
public:
    bool process(const btBroadphaseProxy* proxy) override {
        const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        if (auto* entry = static_cast<ColliderEntry*>(object->getUserPointer())) {
            Found.push_back(entry);
        }
        return true;
    }
    std::vector<ColliderEntry*> Found;
};

class TouchTest : public btCollisionWorld::ContactResultCallback {
public:
    btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper*, int, int,
                             const btCollisionObjectWrapper*, int, int) override {
        if (point.getDistance() <= TOUCH_TOLERANCE) {
            Touching = true;
        }
        return 0;
    }
    bool Touching = false;
};

}  // namespace

struct PhysicsWorld::Impl {
    // Simulation: bodies, and the solid colliders that have no body.
    btDefaultCollisionConfiguration Configuration;
    btCollisionDispatcher Dispatcher{&Configuration};
    btDbvtBroadphase Broadphase;
    btSequentialImpulseConstraintSolver Solver;
    btDiscreteDynamicsWorld Dynamics{&Dispatcher, &Broadphase, &Solver, &Configuration};
    // Queries: every collider, triggers too, for ray casts and trigger tests.
    // It keeps no overlapping pairs: triggers test their candidates directly.
    btCollisionDispatcher QueryDispatcher{&Configuration};
    btNullPairCache QueryPairs;
    btDbvtBroadphase QueryBroadphase{&QueryPairs};
    btCollisionWorld Queries{&QueryDispatcher, &QueryBroadphase, &Configuration};

    std::unordered_map<const Collider*, std::unique_ptr<ColliderEntry>> Colliders;
    std::vector<ColliderEntry*> OrderedColliders;  // the order they began to take part
    std::unordered_map<const PhysicsBody*, std::unique_ptr<BodyEntry>> Bodies;
    std::vector<BodyEntry*> OrderedBodies;
    std::map<OverlapKey, Overlap> Overlaps;
    std::vector<std::unique_ptr<btCollisionShape>> RetiredShapes;
    std::uint64_t NextOrder = 1;
    std::size_t Steps = 0;
    int Substeps = DEFAULT_SUBSTEPS;
    bool MembershipChanged = false;
    SubscriptionId Hook{};

    Impl() {
        Dynamics.setGravity(btVector3(0, GRAVITY, 0));
        // Static colliders update their bounds when they move, so the world
        // need not recompute all of them every step.
        Dynamics.setForceUpdateAllAabbs(false);
        // Friction along two directions with their directions kept from step
        // to step: resting stacks otherwise creep sideways.
        Dynamics.getSolverInfo().m_solverMode |=
            SOLVER_USE_2_FRICTION_DIRECTIONS | SOLVER_ENABLE_FRICTION_DIRECTION_CACHING;
    }

    ~Impl() {
        // The worlds reach into their objects when they go, so the objects
        // leave them first.
        for (BodyEntry* body : OrderedBodies) {
            Dynamics.removeRigidBody(body->Rigid.get());
        }
        for (ColliderEntry* entry : OrderedColliders) {
            if (entry->InSimulation) {
                Dynamics.removeCollisionObject(entry->Solid.get());
            }
            Queries.removeCollisionObject(&entry->Query);
        }
    }

    // Reads the collider's shape, trigger flag and pose from its object.
    void SyncCollider(ColliderEntry& entry) {
        Collider& collider = *entry.Owner;
        if (collider.IsTrigger != entry.Trigger) {
            entry.Trigger = collider.IsTrigger;
            MembershipChanged = true;
        }
        const ColliderShape shape = collider.WorldShape();
        bool boundsChanged = false;
        if (!SameShape(shape, entry.Shape)) {
            boundsChanged = true;
            entry.Shape = shape;
            // The old shape stays alive until the simulation stops using it.
            RetiredShapes.push_back(std::move(entry.BulletShape));
            entry.BulletShape = MakeShape(shape);
            entry.Query.setCollisionShape(entry.BulletShape.get());
            if (entry.InSimulation) {
                Dynamics.removeCollisionObject(entry.Solid.get());
                entry.Solid->setCollisionShape(entry.BulletShape.get());
                Dynamics.addCollisionObject(
                    entry.Solid.get(), btBroadphaseProxy::StaticFilter,
                    btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
            }
            if (entry.Body != nullptr) {
                entry.Body->ChildrenChanged = true;
                MembershipChanged = true;
            }
        }
        const SceneObject& object = collider.Object();
        if (entry.Body != nullptr) {
            const btTransform offset = OffsetIn(entry.Body->Owner->Object(), collider);
            if (!(offset == entry.OffsetInBody)) {
                entry.OffsetInBody = offset;
                entry.Body->ChildrenChanged = true;
                MembershipChanged = true;
            }
        }
        const btTransform transform(RotationOf(object), ToBullet(collider.WorldCenter()));
        if (!IsFinite(transform)) {
            // An object sent to infinity stays where it was last seen; Bullet's
            // trees cannot hold it.
            return;
        }
        if (entry.Solid) {
            entry.Solid->setFriction(Friction(collider.Friction));
            entry.Solid->setRestitution(Restitution(collider.Restitution));
        }
        if (boundsChanged || !(transform == entry.Transform)) {
            entry.Transform = transform;
            entry.Query.setWorldTransform(transform);
            Queries.updateSingleAabb(&entry.Query);
            if (entry.InSimulation) {
                // Whatever slept on it, before or after the move, must notice.
                WakeAround(*entry.Solid);
                entry.Solid->setWorldTransform(transform);
                Dynamics.updateSingleAabb(entry.Solid.get());
                WakeAround(*entry.Solid);
            } else if (entry.Solid) {
                entry.Solid->setWorldTransform(transform);
            }
        }
    }

    void SyncColliders() {
        for (ColliderEntry* entry : OrderedColliders) {
            SyncCollider(*entry);
        }
    }

    // After the simulation only bodies have moved anything.
    void SyncCollidersOfBodies() {
        for (ColliderEntry* entry : OrderedColliders) {
            if (entry->FollowsBody) {
                SyncCollider(*entry);
            }
        }
    }

    void AddSolid(ColliderEntry& entry) {
        if (!entry.Solid) {
            entry.Solid = std::make_unique<btCollisionObject>();
            entry.Solid->setUserPointer(&entry);
            // Asleep, so the world skips it when it refreshes the bounds of
            // moving things; bodies still collide with it.
            entry.Solid->setActivationState(ISLAND_SLEEPING);
        }
        entry.Solid->setCollisionShape(entry.BulletShape.get());
        entry.Solid->setWorldTransform(entry.Transform);
        Dynamics.addCollisionObject(entry.Solid.get(), btBroadphaseProxy::StaticFilter,
                                    btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
        entry.InSimulation = true;
    }

    void RemoveSolid(ColliderEntry& entry) {
        if (entry.InSimulation) {
            WakeAround(*entry.Solid);
            Dynamics.removeCollisionObject(entry.Solid.get());
            entry.InSimulation = false;
        }
    }

    // Puts the body into the simulation as its component says: kinematic or
    // simulated, its mass, gravity, its colliders. After a kinematic switch it
    // starts from rest; otherwise it keeps its velocity.
    void RebuildBody(BodyEntry& body) {
        btRigidBody& rigid = *body.Rigid;
        PhysicsBody& owner = *body.Owner;
        const bool fromRest = owner._modeChanged || !rigid.isInWorld();
        const btVector3 velocity = rigid.getLinearVelocity();
        const btVector3 angularVelocity = rigid.getAngularVelocity();
        if (rigid.isInWorld()) {
            WakeAround(rigid);
            Dynamics.removeRigidBody(&rigid);
        }
        const SceneObject& object = owner.Object();
        btTransform objectTransform = ObjectTransform(object);
        if (!IsFinite(objectTransform)) {
            objectTransform = rigid.getWorldTransform();
        }
        body.ChildrenChanged = false;
        // Bullet keeps the compound's address in the removed body until the
        // new shape is set, so the old one goes only after that.
        std::unique_ptr<btCompoundShape> previous = std::move(body.Compound);
        btCollisionShape* single = nullptr;
        if (body.Children.size() == 1 &&
            body.Children.front()->OffsetInBody == btTransform::getIdentity()) {
            // One collider centred on the body is its shape as it is: Bullet's
            // pairs of compounds rock resting boxes that their own shapes do not.
            single = body.Children.front()->BulletShape.get();
            rigid.setCollisionShape(single);
        } else if (!body.Children.empty()) {
            body.Compound =
                std::make_unique<btCompoundShape>(true, static_cast<int>(body.Children.size()));
            for (ColliderEntry* child : body.Children) {
                body.Compound->addChildShape(child->OffsetInBody, child->BulletShape.get());
            }
            rigid.setCollisionShape(body.Compound.get());
        } else {
            rigid.setCollisionShape(&body.Empty);
        }
        body.Kinematic = owner.IsKinematic();
        int flags = rigid.getCollisionFlags() & ~(btCollisionObject::CF_KINEMATIC_OBJECT |
                                                  btCollisionObject::CF_NO_CONTACT_RESPONSE);
        if (!owner.Collides()) {
            flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
        }
        if (body.Kinematic) {
            rigid.setCollisionFlags(flags | btCollisionObject::CF_KINEMATIC_OBJECT);
            rigid.setMassProps(0, btVector3(0, 0, 0));
        } else {
            rigid.setCollisionFlags(flags);
            btVector3 inertia(0, 0, 0);
            const float mass = owner.Mass();
            if (single != nullptr) {
                single->calculateLocalInertia(mass, inertia);
            } else if (body.Compound) {
                body.Compound->calculateLocalInertia(mass, inertia);
            } else {
                inertia.setValue(mass / 6, mass / 6, mass / 6);  // a unit cube's
            }
            rigid.setMassProps(mass, inertia);
        }
        rigid.updateInertiaTensor();
        rigid.setFlags(owner.UsesGravity() ? 0 : BT_DISABLE_WORLD_GRAVITY);
        const bool moving = !fromRest && !body.Kinematic;
        rigid.setLinearVelocity(moving ? velocity : btVector3(0, 0, 0));
        rigid.setAngularVelocity(moving ? angularVelocity : btVector3(0, 0, 0));
        rigid.clearForces();
        rigid.setWorldTransform(objectTransform);
        rigid.setInterpolationWorldTransform(objectTransform);
        Dynamics.addRigidBody(&rigid);
        if (!owner.UsesGravity()) {
            rigid.setGravity(btVector3(0, 0, 0));
        }
        if (body.Kinematic || !owner.CanSleep()) {
            rigid.forceActivationState(DISABLE_DEACTIVATION);
        } else {
            rigid.forceActivationState(ACTIVE_TAG);
            rigid.setDeactivationTime(0);
            rigid.setSleepingThresholds(PhysicsBody::SLEEP_LINEAR_SPEED,
                                        PhysicsBody::SLEEP_ANGULAR_SPEED * math::DEG2RAD);
        }
        ApplyMaterial(body);
        owner._sleeping = false;
        owner._wakeRequested = false;
        owner._modeChanged = false;
        owner._propertiesChanged = false;
        body.Written = false;
    }

    // A body takes the largest friction and restitution among its colliders.
    void ApplyMaterial(BodyEntry& body) {
        float friction = body.Children.empty() ? Collider::DEFAULT_FRICTION : 0.0f;
        float restitution = body.Children.empty() ? Collider::DEFAULT_RESTITUTION : 0.0f;
        for (const ColliderEntry* child : body.Children) {
            friction = std::max(friction, Friction(child->Owner->Friction));
            restitution = std::max(restitution, Restitution(child->Owner->Restitution));
        }
        body.Rigid->setFriction(friction);
        body.Rigid->setRestitution(restitution);
    }

    // Wakes the sleeping bodies whose bounds come near the object's.
    void WakeAround(const btCollisionObject& around) {
        btVector3 low;
        btVector3 high;
        around.getCollisionShape()->getAabb(around.getWorldTransform(), low, high);
        const btVector3 margin(WAKE_MARGIN, WAKE_MARGIN, WAKE_MARGIN);
        low -= margin;
        high += margin;
        for (BodyEntry* body : OrderedBodies) {
            btRigidBody& rigid = *body->Rigid;
            if (&rigid == &around || !rigid.isInWorld() ||
                rigid.getActivationState() != ISLAND_SLEEPING) {
                continue;
            }
            btVector3 bodyLow;
            btVector3 bodyHigh;
            rigid.getAabb(bodyLow, bodyHigh);
            if (TestAabbAgainstAabb2(low, high, bodyLow, bodyHigh)) {
                rigid.activate(true);
            }
        }
    }

    // Decides for every collider whether it is static, part of a body or (a
    // trigger) outside the simulation, and rebuilds the bodies that changed.
    void ApplyMembership() {
        if (!MembershipChanged) {
            return;
        }
        MembershipChanged = false;
        std::unordered_map<const SceneObject*, BodyEntry*> bodyOf;
        std::unordered_map<BodyEntry*, std::vector<ColliderEntry*>> children;
        for (BodyEntry* body : OrderedBodies) {
            // The first body on an object wins; a second one has no colliders.
            bodyOf.emplace(&body->Owner->Object(), body);
            children[body];
        }
        for (ColliderEntry* entry : OrderedColliders) {
            // The nearest body at or above the collider's object carries it.
            BodyEntry* nearest = nullptr;
            for (const SceneObject* object = &entry->Owner->Object();
                 object != nullptr && nearest == nullptr; object = object->Parent()) {
                auto found = bodyOf.find(object);
                nearest = found != bodyOf.end() ? found->second : nullptr;
            }
            entry->FollowsBody = nearest != nullptr;
            BodyEntry* body = entry->Trigger ? nullptr : nearest;
            entry->Body = body;
            if (body != nullptr) {
                entry->OffsetInBody = OffsetIn(body->Owner->Object(), *entry->Owner);
                children[body].push_back(entry);
            }
            const bool solid = !entry->Trigger && body == nullptr;
            if (solid && !entry->InSimulation) {
                AddSolid(*entry);
            } else if (!solid) {
                RemoveSolid(*entry);
            }
        }
        for (BodyEntry* body : OrderedBodies) {
            if (body->ChildrenChanged || children[body] != body->Children) {
                body->Children = std::move(children[body]);
                RebuildBody(*body);
            }
        }
        RetiredShapes.clear();
    }

    void SyncBodies() {
        for (BodyEntry* body : OrderedBodies) {
            PhysicsBody& owner = *body->Owner;
            if (owner._modeChanged || owner._propertiesChanged) {
                RebuildBody(*body);
            }
            btRigidBody& rigid = *body->Rigid;
            const SceneObject& object = owner.Object();
            if (body->Kinematic) {
                const btTransform transform = ObjectTransform(object);
                body->KinematicFrom = rigid.getWorldTransform();
                body->KinematicTo = IsFinite(transform) ? transform : body->KinematicFrom;
                continue;
            }
            ApplyMaterial(*body);
            const Vector3 position = object.Position();
            const Quaternion rotation = object.Rotation();
            if (!body->Written || position != body->WrittenPosition ||
                rotation != body->WrittenRotation) {
                // Someone moved the object: the body goes where it is, and
                // whatever rested on it where it was is woken too.
                const btTransform transform = ObjectTransform(object);
                if (IsFinite(transform)) {
                    if (body->Written) {
                        WakeAround(rigid);
                    }
                    rigid.setWorldTransform(transform);
                    rigid.setInterpolationWorldTransform(transform);
                    rigid.activate(true);
                }
            }
            if (owner._velocityChanged) {
                rigid.setLinearVelocity(ToBullet(owner._velocity));
                rigid.setAngularVelocity(ToBullet(owner._angularVelocity * math::DEG2RAD));
                rigid.activate(true);
            }
            if (owner._wakeRequested) {
                rigid.activate(true);
            }
            if (owner._forgetContacts) {
                if (btBroadphaseProxy* proxy = rigid.getBroadphaseHandle()) {
                    Broadphase.getOverlappingPairCache()->cleanProxyFromPairs(proxy, &Dispatcher);
                }
                rigid.activate(true);
            }
            owner._velocityChanged = false;
            owner._wakeRequested = false;
            owner._forgetContacts = false;
        }
        // After every move: a body moved later in this pass wakes whatever
        // sleeps around it.
        for (BodyEntry* body : OrderedBodies) {
            if (body->Owner->_sleepRequested) {
                body->Owner->_sleepRequested = false;
                PutToSleep(*body);
            }
        }
    }

    void PutToSleep(BodyEntry& body) {
        PhysicsBody& owner = *body.Owner;
        btRigidBody& rigid = *body.Rigid;
        if (body.Kinematic || !owner.CanSleep() || !rigid.isInWorld()) {
            return;
        }
        rigid.setLinearVelocity(btVector3(0, 0, 0));
        rigid.setAngularVelocity(btVector3(0, 0, 0));
        rigid.clearForces();
        rigid.setActivationState(ISLAND_SLEEPING);
        // Where the body sleeps is where its object stands: the next step
        // must not take it for moved and wake it.
        body.WrittenPosition = owner.Object().Position();
        body.WrittenRotation = owner.Object().Rotation();
        body.Written = true;
    }

    // One fixed step in Substeps equal parts; kinematic bodies move an equal
    // part of the way in each, so that what they push feels their speed.
    void Simulate() {
        const btScalar part = static_cast<btScalar>(FIXED_STEP) / static_cast<btScalar>(Substeps);
        for (int substep = 1; substep <= Substeps; ++substep) {
            const btScalar along = static_cast<btScalar>(substep) / static_cast<btScalar>(Substeps);
            for (BodyEntry* body : OrderedBodies) {
                if (body->Kinematic) {
                    btTransform transform;
                    transform.setOrigin(
                        body->KinematicFrom.getOrigin().lerp(body->KinematicTo.getOrigin(), along));
                    transform.setRotation(body->KinematicFrom.getRotation().slerp(
                        body->KinematicTo.getRotation(), along));
                    body->Rigid->setWorldTransform(substep == Substeps ? body->KinematicTo
                                                                       : transform);
                }
            }
            Dynamics.stepSimulation(part, 0);
        }
    }

    void WriteBack() {
        for (BodyEntry* body : OrderedBodies) {
            PhysicsBody& owner = *body->Owner;
            if (!body->Alive.IsAlive()) {
                continue;
            }
            btRigidBody& rigid = *body->Rigid;
            owner._velocity = FromBullet(rigid.getLinearVelocity());
            owner._angularVelocity = FromBullet(rigid.getAngularVelocity()) * math::RAD2DEG;
            owner._velocityChanged = false;
            owner._sleeping = rigid.getActivationState() == ISLAND_SLEEPING;
            if (body->Kinematic) {
                continue;
            }
            if (owner._sleeping && body->Written) {
                continue;  // it has not moved
            }
            SceneObject& object = owner.Object();
            const btTransform& transform = rigid.getWorldTransform();
            object.SetPositionAndRotation(FromBullet(transform.getOrigin()),
                                          math::Normalize(FromBullet(transform.getRotation())));
            body->WrittenPosition = object.Position();
            body->WrittenRotation = object.Rotation();
            body->Written = true;
        }
    }

    std::map<OverlapKey, Overlap> FindOverlaps() {
        std::map<OverlapKey, Overlap> found;
        CandidateCollector candidates;
        for (ColliderEntry* trigger : OrderedColliders) {
            if (!trigger->Trigger || !trigger->TakesPart()) {
                continue;
            }
            const btBroadphaseProxy* proxy = trigger->Query.getBroadphaseHandle();
            candidates.Found.clear();
            QueryBroadphase.aabbTest(proxy->m_aabbMin, proxy->m_aabbMax, candidates);
            for (ColliderEntry* other : candidates.Found) {
                if (other == trigger || !other->TakesPart() ||
                    &other->Owner->Object() == &trigger->Owner->Object()) {
                    continue;
                }
                const bool triggerFirst = trigger->Order < other->Order;
                ColliderEntry* first = triggerFirst ? trigger : other;
                ColliderEntry* second = triggerFirst ? other : trigger;
                const OverlapKey key{first->Order, second->Order};
                if (found.count(key) != 0) {
                    continue;
                }
                TouchTest touch;
                Queries.contactPairTest(&trigger->Query, &other->Query, touch);
                if (touch.Touching) {
                    found.emplace(key, Overlap{first->Owner, second->Owner, false});
                }
            }
        }
        return found;
    }

    // Tells the enabled, active trigger listeners on `side`'s object about
    // `other`, for as long as `stillValid` holds.
    template <class Valid>
    void Notify(Collider& side, Collider& other, TriggerCall call, const Valid& stillValid) {
        std::vector<Handle<Component>> components = side.Object().GetComponents<Component>();
        for (const Handle<Component>& handle : components) {
            Component* component = handle.Get();
            if (component == nullptr || !component->IsActiveAndEnabled() || !stillValid()) {
                continue;
            }
            auto* listener = dynamic_cast<TriggerListener*>(component);
            if (listener == nullptr) {
                continue;
            }
            switch (call) {
                case TriggerCall::Enter:
                    listener->OnTriggerEnter(other);
                    break;
                case TriggerCall::Stay:
                    listener->OnTriggerStay(other);
                    break;
                case TriggerCall::Exit:
                    listener->OnTriggerExit(other);
                    break;
            }
        }
    }

    static bool TakesPart(const Collider& collider) {
        return !collider.IsRemoved() && collider.IsActiveAndEnabled();
    }

    // Tells `side` that its overlap with `other` ended, if it still takes
    // part and was told of the overlap.
    void NotifyExit(Collider& side, Collider& other, bool entered) {
        const Handle<Collider> sideHandle(entered && TakesPart(side) ? &side : nullptr);
        if (sideHandle) {
            Notify(side, other, TriggerCall::Exit, [&] { return sideHandle && TakesPart(side); });
        }
    }

    void UpdateTriggers() {
        std::map<OverlapKey, Overlap> found = FindOverlaps();
        std::vector<Overlap> exits;
        std::vector<OverlapKey> enters;
        std::vector<OverlapKey> stays;
        for (const auto& [key, overlap] : Overlaps) {
            if (found.count(key) == 0 && overlap.Entered()) {
                exits.push_back(overlap);
            }
        }
        for (auto& [key, overlap] : found) {
            auto previous = Overlaps.find(key);
            if (previous != Overlaps.end() && previous->second.Entered()) {
                overlap.FirstEntered = previous->second.FirstEntered;
                overlap.SecondEntered = previous->second.SecondEntered;
                stays.push_back(key);
            } else {
                enters.push_back(key);
            }
        }
        // The new state is in place before any listener runs, so that a
        // collider leaving during the calls ends exactly the overlaps that
        // exist now.
        Overlaps = std::move(found);

        for (const Overlap& overlap : exits) {
            NotifyExit(*overlap.First, *overlap.Second, overlap.FirstEntered);
            NotifyExit(*overlap.Second, *overlap.First, overlap.SecondEntered);
        }
        for (const OverlapKey& key : enters) {
            Dispatch(key, TriggerCall::Enter);
        }
        for (const OverlapKey& key : stays) {
            Dispatch(key, TriggerCall::Stay);
        }
    }

    void Dispatch(const OverlapKey& key, TriggerCall call) {
        auto current = Overlaps.find(key);
        if (current == Overlaps.end()) {
            return;
        }
        Collider& first = *current->second.First;
        Collider& second = *current->second.Second;
        const Handle<Collider> firstHandle(&first);
        const Handle<Collider> secondHandle(&second);
        // Checked before every call: an earlier listener may have ended this
        // overlap (its exit is then already sent) or destroyed either side.
        auto stillValid = [&] {
            return Overlaps.count(key) != 0 && firstHandle && secondHandle && TakesPart(first) &&
                   TakesPart(second);
        };
        for (bool firstSide : {true, false}) {
            if (!stillValid()) {
                return;
            }
            if (call == TriggerCall::Enter) {
                Overlap& overlap = Overlaps.find(key)->second;
                (firstSide ? overlap.FirstEntered : overlap.SecondEntered) = true;
            }
            if (firstSide) {
                Notify(first, second, call, stillValid);
            } else {
                Notify(second, first, call, stillValid);
            }
        }
    }

    // Ends the collider's overlaps, telling the other sides.
    void LeaveOverlaps(const Collider& collider, std::uint64_t order) {
        std::vector<Overlap> ended;
        for (auto it = Overlaps.begin(); it != Overlaps.end();) {
            if (it->first.first == order || it->first.second == order) {
                if (it->second.Entered()) {
                    ended.push_back(it->second);
                }
                it = Overlaps.erase(it);
            } else {
                ++it;
            }
        }
        for (const Overlap& overlap : ended) {
            if (overlap.First == &collider) {
                NotifyExit(*overlap.Second, *overlap.First, overlap.SecondEntered);
            } else {
                NotifyExit(*overlap.First, *overlap.Second, overlap.FirstEntered);
            }
        }
    }
};

PhysicsWorld::PhysicsWorld(Device& device) : _device(device), _impl(std::make_unique<Impl>()) {
    _impl->Hook = _device.AddPhaseHook(FramePhase::PhysicsStep, [this] { Step(); });
}

PhysicsWorld::~PhysicsWorld() {
    _device.RemovePhaseHook(FramePhase::PhysicsStep, _impl->Hook);
}

int PhysicsWorld::SolverIterations() const {
    return _impl->Dynamics.getSolverInfo().m_numIterations;
}

void PhysicsWorld::SetSolverIterations(int iterations) {
    if (iterations < 1 || iterations > MAX_SOLVER_ITERATIONS) {
        _device.GetLog().Error(
            "Physics: solver iterations {} refused, they must be from 1 to {}; they stay {}",
            iterations, MAX_SOLVER_ITERATIONS, SolverIterations());
        return;
    }
    _impl->Dynamics.getSolverInfo().m_numIterations = iterations;
}

int PhysicsWorld::Substeps() const {
    return _impl->Substeps;
}

void PhysicsWorld::SetSubsteps(int substeps) {
    if (substeps < 1 || substeps > MAX_SUBSTEPS) {
        _device.GetLog().Error(
            "Physics: substeps {} refused, they must be from 1 to {}; they stay {}", substeps,
            MAX_SUBSTEPS, Substeps());
        return;
    }
    _impl->Substeps = substeps;
}

std::size_t PhysicsWorld::ColliderCount() const {
    return _impl->OrderedColliders.size();
}
std::size_t PhysicsWorld::BodyCount() const {
    return _impl->OrderedBodies.size();
}
std::size_t PhysicsWorld::StepCount() const {
    return _impl->Steps;
}

void PhysicsWorld::AddCollider(Collider& collider) {
    auto entry = std::make_unique<ColliderEntry>();
    ColliderEntry& added = *entry;
    added.Owner = &collider;
    added.Alive = Handle<Collider>(&collider);
    added.Order = _impl->NextOrder++;
    added.Trigger = collider.IsTrigger;
    added.Shape = collider.WorldShape();
    added.BulletShape = MakeShape(added.Shape);
    added.Query.setCollisionShape(added.BulletShape.get());
    added.Query.setUserPointer(&added);
    added.Transform = btTransform(RotationOf(collider.Object()), ToBullet(collider.WorldCenter()));
    if (!IsFinite(added.Transform)) {
        added.Transform.setIdentity();
    }
    added.Query.setWorldTransform(added.Transform);
    _impl->Queries.addCollisionObject(&added.Query);
    _impl->OrderedColliders.push_back(&added);
    _impl->Colliders.emplace(&collider, std::move(entry));
    _impl->MembershipChanged = true;
}

void PhysicsWorld::RemoveCollider(Collider& collider) {
    auto found = _impl->Colliders.find(&collider);
    if (found == _impl->Colliders.end()) {
        return;
    }
    std::unique_ptr<ColliderEntry> entry = std::move(found->second);
    _impl->Colliders.erase(found);
    std::erase(_impl->OrderedColliders, entry.get());
    _impl->RemoveSolid(*entry);
    _impl->Queries.removeCollisionObject(&entry->Query);
    if (entry->Body != nullptr) {
        _impl->MembershipChanged = true;
        // The body must not keep the shape while it waits to be rebuilt.
        std::erase(entry->Body->Children, entry.get());
        _impl->RebuildBody(*entry->Body);
    }
    _impl->LeaveOverlaps(collider, entry->Order);
}

void PhysicsWorld::AddBody(PhysicsBody& body) {
    auto entry = std::make_unique<BodyEntry>();
    BodyEntry& added = *entry;
    added.Owner = &body;
    added.Alive = Handle<PhysicsBody>(&body);
    added.Order = _impl->NextOrder++;
    btRigidBody::btRigidBodyConstructionInfo info(body.Mass(), nullptr, &added.Empty);
    added.Rigid = std::make_unique<btRigidBody>(info);
    added.Rigid->setUserPointer(nullptr);
    _impl->OrderedBodies.push_back(&added);
    _impl->Bodies.emplace(&body, std::move(entry));
    _impl->MembershipChanged = true;
    _impl->RebuildBody(added);
}

void PhysicsWorld::RemoveBody(PhysicsBody& body) {
    auto found = _impl->Bodies.find(&body);
    if (found == _impl->Bodies.end()) {
        return;
    }
    std::unique_ptr<BodyEntry> entry = std::move(found->second);
    _impl->Bodies.erase(found);
    std::erase(_impl->OrderedBodies, entry.get());
    if (entry->Rigid->isInWorld()) {
        _impl->WakeAround(*entry->Rigid);
        _impl->Dynamics.removeRigidBody(entry->Rigid.get());
    }
    for (ColliderEntry* child : entry->Children) {
        child->Body = nullptr;
    }
    _impl->MembershipChanged = true;
}

void PhysicsWorld::SyncPoses() {
    _impl->SyncColliders();
    _impl->ApplyMembership();
}

void PhysicsWorld::Step() {
    Impl& impl = *_impl;
    ++impl.Steps;
    // Poses first: the simulation must start from where the objects are now.
    impl.SyncColliders();
    impl.ApplyMembership();
    impl.SyncBodies();
    impl.Simulate();
    impl.WriteBack();
    // Bodies have moved their objects; triggers must see them where they are.
    impl.SyncCollidersOfBodies();
    impl.ApplyMembership();
    impl.QueryBroadphase.calculateOverlappingPairs(&impl.QueryDispatcher);
    impl.UpdateTriggers();
}

std::vector<RaycastHit> PhysicsWorld::CastRay(const Vector3& origin, const Vector3& direction,
                                              float maxDistance, LayerMask mask,
                                              TriggerHits triggers, bool all) const {
    const float length = std::min(maxDistance, MAX_RAY_DISTANCE);
    // Scaled by its largest component first, so that neither a tiny nor a
    // huge direction over- or underflows on the way to unit length.
    const float largest =
        std::max({std::abs(direction.x), std::abs(direction.y), std::abs(direction.z)});
    auto finite = [](const Vector3& v) {
        return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
    };
    if (!(length > 0.0f) || !(largest > 0.0f) || !finite(direction) || !finite(origin)) {
        return {};
    }
    const Vector3 unit = glm::normalize(direction / largest);
    const btVector3 from = ToBullet(origin);
    const btVector3 to = ToBullet(origin + unit * length);
    RayCollector collector(from, to, length, mask, triggers, all);
    _impl->Queries.rayTest(from, to, collector);
    return std::move(collector.Hits);
}

std::optional<RaycastHit> PhysicsWorld::Raycast(const Vector3& origin, const Vector3& direction,
                                                float maxDistance, LayerMask mask,
                                                TriggerHits triggers) const {
    std::vector<RaycastHit> hits = CastRay(origin, direction, maxDistance, mask, triggers, false);
    if (hits.empty()) {
        return std::nullopt;
    }
    return hits.front();
}

std::vector<RaycastHit> PhysicsWorld::RaycastAll(const Vector3& origin, const Vector3& direction,
                                                 float maxDistance, LayerMask mask,
                                                 TriggerHits triggers) const {
    return CastRay(origin, direction, maxDistance, mask, triggers, true);
}

}  // namespace vellumbra::engine
