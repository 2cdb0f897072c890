/*
 * Keeps a scene's objects and carries their components through the life-cycle hooks. An active
 * component gets OnCreate, OnEnable and OnStart in that order and then the updates, while flags on
 * the component record what has been delivered. Between BeginBuild and EndBuild, creation waits in
 * a queue. Removal has two phases: Removed and Destroyed release the handle at once and queue the
 * pointer, and FlushRemovals later delivers the closing hooks and frees the memory.
 */
#include "vellumbra/engine/world.hpp"

#include <algorithm>

#include "vellumbra/engine/clock.hpp"
#include "vellumbra/engine/log.hpp"

namespace vellumbra::engine {

World::World(Device& device, const Clock& clock, Log& log)
    : _device(device), _clock(clock), _log(log), _routines(clock, log) {}

World::~World() {
    // Objects go first, since their OnDisable and OnDestroy hooks run inside this call and may
    // still reach the world. The routines are cleared once those hooks are over.
    DestroyAll();
    _routines.Clear();
}

Handle<SceneObject> World::CreateObject(std::string name, SceneObject* parent) {
    if (parent != nullptr && parent->IsDestroyed()) {
        _log.Error("Object \"" + name + "\" not created: its parent \"" + parent->Name() +
                   "\" is destroyed");
        return {};
    }
    std::unique_ptr<SceneObject> object(new SceneObject(*this, std::move(name)));
    SceneObject& created = *object;
    _handles.Assign(created);
    _objects.push_back(std::move(object));
    created._parent = parent;
    if (parent != nullptr) {
        parent->_children.push_back(&created);
        // A child takes over its parent's activity, so under an inactive parent it begins inactive
        // and Activate passes over its components.
        created._activeInHierarchy = parent->_activeInHierarchy;
    } else {
        _roots.push_back(&created);
    }
    return created.Self();
}

SceneObject* World::FindObject(std::string_view nameOrPath) const {
    if (nameOrPath.find('/') != std::string_view::npos) {
        // A path is split at its first slash: "Room/Door/Handle" looks for an active root named
        // "Room" and hands "Door/Handle" to its FindChild. If several roots share the name, the
        // next one is tried when the path fails in the one before.
        std::size_t slash = nameOrPath.find('/');
        std::string_view rootName = nameOrPath.substr(0, slash);
        for (SceneObject* root : _roots) {
            if (root->Name() == rootName && root->ActiveInHierarchy()) {
                if (SceneObject* found = root->FindChild(nameOrPath.substr(slash + 1))) {
                    return found;
                }
            }
        }
        return nullptr;
    }
    // Depth first, a parent before its children, so the first match in list order wins among
    // duplicates. An inactive object ends the search of its whole branch. The lambda takes itself
    // as a parameter because it cannot call itself by name.
    auto search = [&](auto& self, SceneObject* object) -> SceneObject* {
        if (!object->ActiveInHierarchy()) {
            return nullptr;
        }
        if (object->Name() == nameOrPath) {
            return object;
        }
        for (SceneObject* child : object->_children) {
            if (SceneObject* found = self(self, child)) {
                return found;
            }
        }
        return nullptr;
    };
    for (SceneObject* root : _roots) {
        if (SceneObject* found = search(search, root)) {
            return found;
        }
    }
    return nullptr;
}

void World::BeginBuild() { ++_buildDepth; }

void World::EndBuild() {
    if (_buildDepth == 0) {
        _log.Error("EndBuild called more times than BeginBuild");
        return;
    }
    // Builds nest: at depth 2 the first EndBuild brings the count to 1 and returns, and the second
    // reaches 0 and activates what was queued.
    if (--_buildDepth > 0) {
        return;
    }
    // Hooks may add components (outside any build now: they are created at
    // once) or open a new build, which queues onto a fresh list.
    std::vector<Component*> pending = std::move(_pendingCreation);
    _pendingCreation.clear();
    for (Component* component : pending) {
        Activate(*component);
    }
}

void World::Attached(Component& component) {
    _handles.Assign(component);
    _components.push_back(&component);
    _unstarted.push_back(&component);
    // On a destroyed object the component is registered and then removed at once. Activate is not
    // reached, so it gets neither OnCreate nor OnEnable here.
    if (component.Object().IsDestroyed()) {
        component.Remove();
        return;
    }
    Activate(component);
}

void World::Create(Component& component) {
    // Set before the hook, so that an Activate call made from inside OnCreate does not create the
    // component a second time.
    component._created = true;
    component.OnCreate();
}

// Takes the component as far as its present state allows. The flags make it repeatable: a
// component queued twice during a build is still created once. On an inactive object nothing
// happens, so another call is needed when the object becomes active.
void World::Activate(Component& component) {
    SceneObject& object = component.Object();
    if (component._removed || !object.ActiveInHierarchy()) {
        return;
    }
    if (!component._created) {
        if (IsBuilding()) {
            _pendingCreation.push_back(&component);
            return;
        }
        Create(component);
    }
    // The creation hook may have removed the component, disabled it or
    // deactivated its object.
    if (!component._removed && component._enabled && object.ActiveInHierarchy() &&
        !component._enableDelivered) {
        component._enableDelivered = true;
        component.OnEnable();
    }
}

void World::Deactivate(Component& component) {
    if (!component.Object().ActiveInHierarchy()) {
        // Routines end with the object's activity, not with the component's switch.
        ++component._routineEpoch;
    }
    if (component._removed || !component._enableDelivered) {
        return;
    }
    // Cleared before the hook, so that a nested Deactivate does not deliver OnDisable twice.
    component._enableDelivered = false;
    component.OnDisable();
}

void World::Removed(Component& component) {
    // The handle is released now, but the component stays in memory until FlushRemovals, so loops
    // that are still walking the lists keep valid pointers.
    _handles.Release(component);
    _removedComponents.push_back(&component);
}

void World::Destroyed(SceneObject& object) {
    _handles.Release(object);
    _destroyedObjects.push_back(&object);
}

void World::DetachFromParent(SceneObject& object) {
    // An object without a parent has its siblings in _roots. The object's own parent pointer is
    // left as it is.
    auto& siblings = object._parent != nullptr ? object._parent->_children : _roots;
    auto found = std::find(siblings.begin(), siblings.end(), &object);
    if (found != siblings.end()) {
        siblings.erase(found);
    }
}

void World::RunStarts() {
    // The count is fixed and entries are read by index because OnStart may add components. That
    // can move the vector's storage, and the newcomers wait for the next call.
    const std::size_t count = _unstarted.size();
    for (std::size_t i = 0; i < count; ++i) {
        Component* component = _unstarted[i];
        if (component->_started || !component->_enableDelivered || component->_removed) {
            continue;
        }
        component->_started = true;
        component->OnStart();
    }
    // Components that were not enabled stay in the list and are tried again on the next call.
    std::erase_if(_unstarted, [](Component* c) { return c->_started || c->_removed; });
}

void World::RunFixedUpdates() {
    const std::size_t count = _components.size();
    for (std::size_t i = 0; i < count; ++i) {
        Component* component = _components[i];
        // The flags are read just before each call, since the hook of an earlier component may
        // have disabled or removed this one.
        if (component->_started && component->_enableDelivered && !component->_removed) {
            component->OnFixedUpdate();
        }
    }
}

void World::RunUpdates() {
    const std::size_t count = _components.size();
    for (std::size_t i = 0; i < count; ++i) {
        Component* component = _components[i];
        if (component->_started && component->_enableDelivered && !component->_removed) {
            component->OnUpdate();
        }
    }
}

void World::FlushRemovals() {
    // Hooks run here may remove or destroy more; loop until nothing is left.
    while (!_removedComponents.empty() || !_destroyedObjects.empty()) {
        // Both queues are moved out first, so that hooks can append to the members without
        // disturbing the loops below.
        std::vector<Component*> components = std::move(_removedComponents);
        _removedComponents.clear();
        std::vector<SceneObject*> objects = std::move(_destroyedObjects);
        _destroyedObjects.clear();

        for (Component* component : components) {
            if (component->_enableDelivered) {
                component->_enableDelivered = false;
                component->OnDisable();
            }
            // OnDestroy is the counterpart of OnCreate: a component removed before it was created
            // gets neither.
            if (component->_created) {
                component->OnDestroy();
            }
        }
        // Routine frames go before the components they belong to.
        _routines.Collect();

        auto isRemoved = [](Component* c) { return c->_removed; };
        // The raw pointers must leave these lists before the owning pointers are erased below.
        // This also drops components removed by the hooks just run; they remain queued for the
        // next pass.
        std::erase_if(_components, isRemoved);
        std::erase_if(_unstarted, isRemoved);
        std::erase_if(_pendingCreation, isRemoved);
        for (Component* component : components) {
            auto& owned = component->Object()._components;
            std::erase_if(owned, [&](const auto& c) { return c.get() == component; });
        }
        if (!objects.empty()) {
            // An object whose components were removed by the hooks above is
            // kept until their own hooks have run in the next pass.
            std::vector<SceneObject*> freeNow;
            for (SceneObject* object : objects) {
                bool waiting = std::any_of(
                    _removedComponents.begin(), _removedComponents.end(),
                    [&](Component* c) { return &c->Object() == object; });
                if (waiting) {
                    _destroyedObjects.push_back(object);
                } else {
                    freeNow.push_back(object);
                }
            }
            // Sorted so that one sweep over _objects can look up each address by binary search.
            std::sort(freeNow.begin(), freeNow.end());
            std::erase_if(_objects, [&](const auto& o) {
                return std::binary_search(freeNow.begin(), freeNow.end(), o.get());
            });
        }
    }
}

void World::DestroySceneObjects() {
    // A copy, because destroying a root may change _roots during the loop. The kept flag is tested
    // on roots alone, so a flag on a child does not save it here.
    std::vector<SceneObject*> roots = _roots;
    for (SceneObject* root : roots) {
        if (!root->_kept) {
            root->Destroy();
        }
    }
    FlushRemovals();
}

void World::DestroyAll() {
    std::vector<SceneObject*> roots = _roots;
    for (SceneObject* root : roots) {
        root->Destroy();
    }
    FlushRemovals();
}

}  // namespace vellumbra::engine
