#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "vellumbra/engine/event.hpp"

namespace vellumbra::engine {

class Log;
class World;

// Puts the content of one scene into the world: objects, components, fields.
using SceneBuilder = std::function<void(World&)>;

// The device's scenes, by index, and the loading of one in place of another.
class SceneLoader {
public:
    SceneLoader(World& world, Log& log) : _world(world), _log(log) {}

    void Register(int index, std::string name, SceneBuilder builder);
    bool Has(int index) const { return _scenes.count(index) != 0; }

    // Asks for a scene. Inside a frame the load happens at the end of that
    // frame, after its deferred removals; outside a frame it happens at once.
    // Loading destroys every object not kept across scene loads, builds the new
    // scene, then runs the creation hooks and then the start hooks of all of
    // it. An unknown index is logged and ignored. A later request in the same
    // frame replaces an earlier one.
    void Load(int index);
    bool IsLoadPending() const { return _pending.has_value(); }
    // -1 before any scene was loaded.
    int ActiveSceneIndex() const { return _active; }
    std::string ActiveSceneName() const;

    // Raised with the index after a scene was loaded and started (immediate).
    Event<int> SceneLoaded;

    // The device calls this at the end of each frame.
    void ApplyPending();
    void SetInFrame(bool inFrame) { _inFrame = inFrame; }

private:
    struct Entry {
        std::string Name;
        SceneBuilder Builder;
    };
    void LoadNow(int index);

    World& _world;
    Log& _log;
    std::map<int, Entry> _scenes;
    std::optional<int> _pending;
    int _active = -1;
    bool _inFrame = false;
};

}  // namespace vellumbra::engine
