#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vellumbra/engine/component.hpp"
#include "vellumbra/engine/handle.hpp"
#include "vellumbra/engine/routine.hpp"
#include "vellumbra/engine/scene_object.hpp"

namespace vellumbra::engine {

class Clock;
class Device;
class Log;

// Every scene object of one device, the lifecycle of their components and
// their routines. The device drives it through the frame steps in its frame
// order; structural changes made while it iterates are applied safely
// (additions wait for the next pass, removals for the end of the frame).
class World {
public:
    World(Device& device, const Clock& clock, Log& log);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    Device& GetDevice() const { return _device; }
    Log& GetLog() const { return _log; }
    const Clock& GetClock() const { return _clock; }
    RoutineScheduler& Routines() { return _routines; }

    // An empty object, a root when `parent` is null, last among its siblings.
    Handle<SceneObject> CreateObject(std::string name, SceneObject* parent = nullptr);
    const std::vector<SceneObject*>& Roots() const { return _roots; }
    // The first object active in the hierarchy with this name, searching the
    // hierarchy depth first; a path "Root/Child" starts at a root.
    SceneObject* FindObject(std::string_view nameOrPath) const;
    template <class T>
    Handle<T> FindComponent(Inactive inactive = Inactive::Skip) const;
    template <class T>
    std::vector<Handle<T>> FindComponents(Inactive inactive = Inactive::Skip) const;

    // While a build is open (a scene or template being put together), added
    // components wait: their creation and enable hooks run in the order they
    // were added when the outermost build ends, so that they see every
    // component of the build and the fields the builder set.
    void BeginBuild();
    void EndBuild();
    bool IsBuilding() const { return _buildDepth > 0; }

    // Frame steps, in the device's frame order.
    void RunStarts();
    void RunFixedUpdates();
    void RunUpdates();
    // Applies removals and destructions: disable and destroy hooks, then frees
    // the memory. Runs at the end of every frame.
    void FlushRemovals();

    // Destroys every object not kept across scene loads, hooks included, at once.
    void DestroySceneObjects();
    // Destroys every object, kept ones too (device teardown).
    void DestroyAll();

    std::size_t ObjectCount() const { return _objects.size(); }
    std::size_t ComponentCount() const { return _components.size(); }

private:
    friend class SceneObject;
    friend class Component;

    void Attached(Component& component);
    void Removed(Component& component);
    void Destroyed(SceneObject& object);
    void DetachFromParent(SceneObject& object);
    // Creation and enable hooks for a component that just became active.
    void Activate(Component& component);
    void Deactivate(Component& component);
    void Create(Component& component);

    Device& _device;
    const Clock& _clock;
    Log& _log;
    HandleTable _handles;
    RoutineScheduler _routines;
    std::vector<std::unique_ptr<SceneObject>> _objects;
    std::vector<SceneObject*> _roots;
    std::vector<Component*> _components;  // creation order: the order of frame hooks
    std::vector<Component*> _unstarted;
    std::vector<Component*> _pendingCreation;
    std::vector<Component*> _removedComponents;
    std::vector<SceneObject*> _destroyedObjects;
    int _buildDepth = 0;
};

// Opens a build for the scope's lifetime.
class BuildScope {
public:
    explicit BuildScope(World& world) : _world(world) { _world.BeginBuild(); }
    ~BuildScope() { _world.EndBuild(); }
    BuildScope(const BuildScope&) = delete;
    BuildScope& operator=(const BuildScope&) = delete;

private:
    World& _world;
};

template <class T>
Handle<T> World::FindComponent(Inactive inactive) const {
    for (Component* component : _components) {
        T* found = nullptr;
        if (!component->Object().IsDestroyed() && SceneObject::Matches(*component, inactive, found)) {
            return Handle<T>(found);
        }
    }
    return {};
}

template <class T>
std::vector<Handle<T>> World::FindComponents(Inactive inactive) const {
    std::vector<Handle<T>> result;
    for (Component* component : _components) {
        T* found = nullptr;
        if (!component->Object().IsDestroyed() && SceneObject::Matches(*component, inactive, found)) {
            result.emplace_back(found);
        }
    }
    return result;
}

}  // namespace vellumbra::engine
