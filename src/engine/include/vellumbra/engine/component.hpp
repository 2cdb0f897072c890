#pragma once

#include <cstdint>

#include "vellumbra/engine/handle.hpp"
#include "vellumbra/engine/routine.hpp"

namespace vellumbra::engine {

class Device;
class SceneObject;
class World;

// A behaviour placed on a scene object. Hooks run on the device's main thread
// in this order (the world guarantees it; see docs/lifecycle.md):
//   OnCreate      once, when the component first exists on an object active in
//                 the hierarchy (for a scene or template: after every component
//                 of it has been added and its fields set);
//   OnEnable      each time it becomes enabled and active in the hierarchy;
//   OnStart       once, before its first OnUpdate;
//   OnUpdate      every frame, OnFixedUpdate every physics step (0.02 s);
//   OnDisable     each time it stops being enabled and active, and before
//                 OnDestroy when removed while enabled;
//   OnDestroy     once, when its removal is applied at the end of the frame,
//                 only if OnCreate ran.
// A component removed inside a hook finishes that hook; it then gets no frame,
// physics or start hooks and its routines stop.
class Component : public HandleTarget {
public:
    Component() = default;
    virtual ~Component();

    SceneObject& Object() const { return *_object; }
    World& GetWorld() const;
    Device& GetDevice() const;
    Handle<Component> Self() { return Handle<Component>(this); }

    // The component's own switch; hooks follow it only while its object is
    // active in the hierarchy.
    bool IsEnabled() const { return _enabled; }
    void SetEnabled(bool enabled);
    bool IsActiveAndEnabled() const;
    bool IsRemoved() const { return _removed; }
    bool HasStarted() const { return _started; }

    // Removes this component at the end of the frame; it tests as gone at once.
    void Remove();

    // Starts a routine owned by this component: it runs at once up to its first
    // wait. The routine ends when the object is deactivated, the component is
    // removed, or StopRoutine is called.
    RoutineHandle StartRoutine(Routine routine);
    void StopRoutine(RoutineHandle routine);
    void StopAllRoutines();

protected:
    virtual void OnCreate() {}
    virtual void OnEnable() {}
    virtual void OnStart() {}
    virtual void OnUpdate() {}
    virtual void OnFixedUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}

private:
    friend class World;
    friend class SceneObject;
    friend class RoutineScheduler;

    SceneObject* _object = nullptr;
    bool _enabled = true;
    bool _created = false;
    bool _enableDelivered = false;  // OnEnable ran and OnDisable has not
    bool _started = false;
    bool _removed = false;
    // Bumped whenever the component's routines must end (deactivation, removal).
    std::uint32_t _routineEpoch = 0;
};

}  // namespace vellumbra::engine
