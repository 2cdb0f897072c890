#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "vellumbra/engine/clock.hpp"
#include "vellumbra/engine/handle.hpp"
#include "vellumbra/engine/layers.hpp"
#include "vellumbra/engine/math.hpp"

namespace vellumbra::engine {

class Collider;
class Device;
class PhysicsBody;
class SceneObject;

// One ray's contact with a collider. Point and Normal are in the world; the
// normal faces back along the ray. Distance is from the ray's origin, in metres.
struct RaycastHit {
    Handle<vellumbra::engine::Collider> Collider;
    Handle<SceneObject> Object;
    Vector3 Point{0.0f};
    Vector3 Normal{0.0f};
    float Distance = 0.0f;
};

// Whether a ray cast reports trigger colliders.
enum class TriggerHits { Include, Ignore };

// The physics of one device (`device.Service<PhysicsWorld>()`), on Bullet. It
// runs once per fixed step of 0.02 s, after the components' OnFixedUpdate: it
// reads every collider's and kinematic body's pose from its object, simulates
// one step with gravity GRAVITY, writes the simulated bodies' poses to their
// objects, then reports trigger overlaps. Contacts have friction in two
// directions, so that resting stacks do not creep.
//
// Triggers. A trigger overlaps any other collider, solid or trigger, on another
// object when their shapes intersect (touching counts), whether or not either
// has a body; colliders on one object never overlap each other. OnTriggerEnter
// comes in the first step of an overlap, OnTriggerStay in every later step
// while it lasts, OnTriggerExit in the first step it no longer holds (so an
// object moved away is reported in the next step; an overlap that begins and
// ends between two steps is never seen). Each notification goes to the
// listeners on both objects, each told about the collider on the far side. In a
// step, every exit comes first, then the enters, then the stays; pairs go in
// the order their colliders began to take part, and within a pair the object
// of the earlier collider is told first.
//
// When a collider in an overlap stops taking part, only the other side is told,
// with one OnTriggerExit: at once when the collider is disabled or its object
// deactivated; when it is removed or its object destroyed (its handle is gone
// at once), in the next physics step or at the end of the frame, whichever
// comes first. No listener that is disabled, inactive or destroyed is called,
// also when an earlier listener of the same step made it so; and a side that
// was never told of an overlap (an earlier listener ended it first) is not told
// of its end.
class PhysicsWorld {
public:
    static constexpr double FIXED_STEP = Clock::FIXED_DELTA_TIME;  // seconds
    static constexpr float GRAVITY = -9.81f;  // metres per second squared, on Y
    // Rays are cut off here, also when given an infinite distance.
    static constexpr float MAX_RAY_DISTANCE = 100000.0f;
    // How many passes the contact solver makes each step. Bullet's own default;
    // stacks of many bodies stand steadier with more, at a cost in time.
    static constexpr int DEFAULT_SOLVER_ITERATIONS = 10;
    static constexpr int MAX_SOLVER_ITERATIONS = 1000;
    // Each fixed step may be simulated in this many equal parts; one by
    // default. Small bodies (a tower of 3 cm blocks) stack still only with
    // several, at a cost in time per part.
    static constexpr int DEFAULT_SUBSTEPS = 1;
    static constexpr int MAX_SUBSTEPS = 32;

    explicit PhysicsWorld(Device& device);
    ~PhysicsWorld();
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    // The nearest collider hit along the ray within maxDistance whose object's
    // layer is in `mask`. The direction need not be unit length; a zero
    // direction, a distance that is not positive or an origin that is not
    // finite hits nothing. Triggers are hit unless `triggers` is Ignore. A
    // collider the ray starts inside or on is not hit (nor reported by
    // RaycastAll), as with Bullet's own ray test: a ray cast from within a
    // shape finds what lies beyond it. Colliders are where the last physics
    // step or SyncPoses found them: after moving objects within a frame, call
    // SyncPoses before casting if the ray must see the new places.
    std::optional<RaycastHit> Raycast(const Vector3& origin, const Vector3& direction,
                                      float maxDistance = std::numeric_limits<float>::infinity(),
                                      LayerMask mask = LayerTable::DEFAULT_RAYCAST_MASK,
                                      TriggerHits triggers = TriggerHits::Include) const;
    // Every collider the ray hits, one hit each, in no particular order; same
    // rules as Raycast.
    std::vector<RaycastHit> RaycastAll(const Vector3& origin, const Vector3& direction,
                                       float maxDistance = std::numeric_limits<float>::infinity(),
                                       LayerMask mask = LayerTable::DEFAULT_RAYCAST_MASK,
                                       TriggerHits triggers = TriggerHits::Include) const;

    // Reads every collider's pose, size and trigger flag from its object now,
    // for ray casts made before the next physics step.
    void SyncPoses();

    int SolverIterations() const;
    // From the next physics step on. A count below 1 or above
    // MAX_SOLVER_ITERATIONS is refused and logged; the count stays.
    void SetSolverIterations(int iterations);
    int Substeps() const;
    // From the next physics step on; below 1 or above MAX_SUBSTEPS is refused
    // and logged. Triggers, poses and velocities are still read and written
    // once per fixed step.
    void SetSubsteps(int substeps);

    // Colliders and bodies taking part (enabled, on active objects).
    std::size_t ColliderCount() const;
    std::size_t BodyCount() const;
    // Physics steps run so far.
    std::size_t StepCount() const;

private:
    friend class Collider;
    friend class PhysicsBody;
    struct Impl;

    void AddCollider(Collider& collider);
    void RemoveCollider(Collider& collider);
    void AddBody(PhysicsBody& body);
    void RemoveBody(PhysicsBody& body);
    void Step();
    std::vector<RaycastHit> CastRay(const Vector3& origin, const Vector3& direction,
                                    float maxDistance, LayerMask mask, TriggerHits triggers,
                                    bool all) const;

    Device& _device;
    std::unique_ptr<Impl> _impl;
};

}  // namespace vellumbra::engine
