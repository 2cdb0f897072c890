/*
 * Holds a body's settings, velocities and one-off requests. The setters do not call PhysicsWorld;
 * they store the value and raise a flag that marks what changed. Only enabling and disabling talk
 * to the world directly, to add or remove the body.
 */
#include "vellumbra/engine/physics/physics_body.hpp"

#include <cmath>

#include "vellumbra/engine/device.hpp"
#include "vellumbra/engine/physics/physics_world.hpp"
#include "vellumbra/engine/scene_object.hpp"

namespace vellumbra::engine {

void PhysicsBody::SetKinematic(bool kinematic) {
    // Setting the current mode again must not reach the lines below, which would stop a moving
    // body.
    if (_kinematic == kinematic) {
        return;
    }
    _kinematic = kinematic;
    _velocity = Vector3(0.0f);
    _angularVelocity = Vector3(0.0f);
    _modeChanged = true;
}

void PhysicsBody::SetMass(float mass) {
    // The finite test also catches NaN, for which mass <= 0 is false.
    if (!std::isfinite(mass) || mass <= 0.0f) {
        GetDevice().GetLog().Error(
            "PhysicsBody on \"{}\": mass {} refused, it must be a positive "
            "number of kilograms; the mass stays {}",
            Object().Name(), mass, _mass);
        return;
    }
    _mass = mass;
    _propertiesChanged = true;
}

void PhysicsBody::SetUseGravity(bool useGravity) {
    if (_useGravity != useGravity) {
        _useGravity = useGravity;
        _propertiesChanged = true;
    }
}

void PhysicsBody::SetCollides(bool collides) {
    if (_collides != collides) {
        _collides = collides;
        _propertiesChanged = true;
    }
}

void PhysicsBody::SetCanSleep(bool canSleep) {
    if (_canSleep != canSleep) {
        _canSleep = canSleep;
        _propertiesChanged = true;
    }
}

void PhysicsBody::WakeUp() {
    _wakeRequested = true;
}

void PhysicsBody::ForgetContacts() {
    _forgetContacts = true;
}

void PhysicsBody::PutToSleep() {
    _sleepRequested = true;
}

void PhysicsBody::SetVelocity(const Vector3& velocity) {
    _velocity = velocity;
    // Raised even when the value is unchanged, unlike the setters that compare first.
    _velocityChanged = true;
}

void PhysicsBody::SetAngularVelocity(const Vector3& degreesPerSecond) {
    _angularVelocity = degreesPerSecond;
    _velocityChanged = true;
}

void PhysicsBody::OnEnable() {
    _physics = &GetDevice().Service<PhysicsWorld>();
    _physics->AddBody(*this);
}

void PhysicsBody::OnDisable() {
    if (_physics != nullptr) {
        PhysicsWorld* physics = _physics;
        // Cleared first, so a second OnDisable finds null and does not remove the body twice.
        _physics = nullptr;
        physics->RemoveBody(*this);
    }
}

}  // namespace vellumbra::engine
