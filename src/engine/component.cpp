/*
 * Keeps a component's enabled and removed state and tells its world about real changes only;
 * repeated calls return early. World and device are reached through _object, which must be set
 * before these methods are used.
 */
#include "vellumbra/engine/component.hpp"

#include "vellumbra/engine/scene_object.hpp"
#include "vellumbra/engine/world.hpp"

namespace vellumbra::engine {

Component::~Component() = default;

World& Component::GetWorld() const { return _object->GetWorld(); }

Device& Component::GetDevice() const { return _object->GetDevice(); }

bool Component::IsActiveAndEnabled() const {
    return _enabled && !_removed && _object->ActiveInHierarchy();
}

void Component::SetEnabled(bool enabled) {
    if (_enabled == enabled || _removed) {
        return;
    }
    // Set before the world is told, so IsActiveAndEnabled already gives the new answer during that
    // call.
    _enabled = enabled;
    if (enabled) {
        GetWorld().Activate(*this);
    } else {
        GetWorld().Deactivate(*this);
    }
}

void Component::Remove() {
    if (_removed) {
        return;
    }
    // Set first, so that a nested Remove returns at once.
    _removed = true;
    ++_routineEpoch;
    GetWorld().Removed(*this);
}

RoutineHandle Component::StartRoutine(Routine routine) {
    if (!IsActiveAndEnabled()) {
        // As with an inactive object: nothing to run it for.
        return {};
    }
    return GetWorld().Routines().Start(*this, std::move(routine));
}

void Component::StopRoutine(RoutineHandle routine) { GetWorld().Routines().Stop(routine); }

void Component::StopAllRoutines() { ++_routineEpoch; }

}  // namespace vellumbra::engine
