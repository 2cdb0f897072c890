#pragma once

#include "vellumbra/engine/component.hpp"
#include "vellumbra/engine/math.hpp"

namespace vellumbra::engine {

class PhysicsWorld;

// Makes the solid colliders on its object, and on the objects below it down to
// the next body, one rigid body. A simulated body falls under gravity, collides
// and writes its world position and rotation to its object after every physics
// step; its frame is the object's (the centre of mass is the object's origin).
// A kinematic body is moved by whoever moves its object and pushes simulated
// bodies out of its way. Setting the object's pose between steps moves a
// simulated body there too. Triggers below it follow it without being part of
// it. Adding or changing its colliders keeps its velocity.
class PhysicsBody : public Component {
public:
    static constexpr float DEFAULT_MASS = 1.0f;

    PhysicsBody() = default;
    explicit PhysicsBody(bool kinematic) : _kinematic(kinematic) {}

    bool IsKinematic() const { return _kinematic; }
    // Takes effect at the next physics step. Either way the body starts from
    // rest: a kinematic body stops at once and follows its object; a body made
    // simulated again falls from where its object is.
    void SetKinematic(bool kinematic);

    float Mass() const { return _mass; }
    // In kilograms, from the next physics step on; the body keeps its velocity.
    // A mass that is not a positive finite number is refused and logged.
    void SetMass(float mass);

    bool UsesGravity() const { return _useGravity; }
    void SetUseGravity(bool useGravity);

    // On by default. Off, the body passes through every other body and solid
    // collider and pushes nothing, and nothing pushes it; triggers still
    // notice its colliders and ray casts still hit them. From the next physics
    // step on. A body carried by a player is moved in jumps as long as the
    // player's frames (up to a third of a second on a loaded machine), which a
    // colliding kinematic body passes on as a blow to whatever it touches.
    bool Collides() const { return _collides; }
    void SetCollides(bool collides);

    // Metres per second in the world, as of the last physics step (a kinematic
    // body's is how fast its object moved in that step).
    Vector3 Velocity() const { return _velocity; }
    // Applied to a simulated body at the next physics step; ignored by a
    // kinematic one.
    void SetVelocity(const Vector3& velocity);
    // Degrees per second about each world axis, as of the last physics step.
    Vector3 AngularVelocity() const { return _angularVelocity; }
    void SetAngularVelocity(const Vector3& degreesPerSecond);

    // Off by default: the body is kept awake and simulated every step. With
    // sleeping allowed, a simulated body that has stayed nearly still (under
    // SLEEP_LINEAR_SPEED and SLEEP_ANGULAR_SPEED) for SLEEP_DELAY seconds,
    // with everything it rests on or against, stops being simulated until it
    // is woken: by a moving body touching it, by its object being moved, by a
    // velocity set, by a change of kind, mass or gravity, or by a collider
    // touching it being removed. A kinematic body never sleeps.
    static constexpr float SLEEP_LINEAR_SPEED = 0.02f;  // metres per second
    static constexpr float SLEEP_ANGULAR_SPEED = 3.0f;  // degrees per second
    static constexpr float SLEEP_DELAY = 2.0f;          // seconds (Bullet's own)
    bool CanSleep() const { return _canSleep; }
    void SetCanSleep(bool canSleep);
    // Whether the body was asleep after the last physics step.
    bool IsSleeping() const { return _sleeping; }
    // Wakes a sleeping body (and what it rests on) for the next step.
    void WakeUp();
    // For a body put somewhere else at once (a reset): at the next step it
    // drops the contacts it had where it was. Bullet carries a pair's contact
    // points over from step to step in each body's own frame; a block put
    // back from the top of a tower beside the block it lay on would keep that
    // block's top face as a contact three centimetres deep and be thrown out.
    // A body merely moved keeps them, so that what rests on it stays settled.
    void ForgetContacts();
    // For bodies put back into an arrangement that rests as it stands (a
    // reset set): at the next step, once every body has been moved, a
    // simulated body that may sleep falls asleep where its object is, at
    // rest, until it is woken as above; others ignore it. Woken together, a
    // tall stack of 3 cm blocks may instead creep a few millimetres a second
    // and never settle, depending on the order in which Bullet meets its
    // contacts.
    void PutToSleep();

protected:
    void OnEnable() final;
    void OnDisable() final;

private:
    friend class PhysicsWorld;

    PhysicsWorld* _physics = nullptr;
    bool _kinematic = false;
    bool _useGravity = true;
    bool _collides = true;
    bool _canSleep = false;
    bool _sleeping = false;
    bool _wakeRequested = false;
    bool _forgetContacts = false;
    bool _sleepRequested = false;
    float _mass = DEFAULT_MASS;
    Vector3 _velocity{0.0f};
    Vector3 _angularVelocity{0.0f};
    // What the next step must push into the simulation.
    bool _modeChanged = false;        // kinematic switched: restart from rest
    bool _propertiesChanged = false;  // mass, gravity, sleeping or collisions
    bool _velocityChanged = false;
};

}  // namespace vellumbra::engine
