#pragma once

#include <functional>
#include <map>
#include <string>

#include "vellumbra/engine/handle.hpp"
#include "vellumbra/engine/math.hpp"

namespace vellumbra::engine {

class Log;
class SceneObject;
class World;

// Builds one instance of a template under `parent` (null: a root) and returns
// its root object.
using TemplateBuilder = std::function<Handle<SceneObject>(World&, SceneObject* parent)>;

// Named templates ("AvatarPlayer" and the like) instantiated at run time.
class TemplateRegistry {
public:
    TemplateRegistry(World& world, Log& log) : _world(world), _log(log) {}

    void Register(std::string name, TemplateBuilder builder);
    bool Has(const std::string& name) const { return _templates.count(name) != 0; }

    // Builds an instance at the given world pose. `prepare`, when given, runs on
    // the new root before any creation hook (the room service attaches the
    // object's network identity there). The instance's creation and enable
    // hooks run before this returns; its start hooks before its first frame.
    // An unknown name is logged and yields an empty handle.
    Handle<SceneObject> Instantiate(const std::string& name, const Vector3& position,
                                    const Quaternion& rotation, SceneObject* parent = nullptr,
                                    const std::function<void(SceneObject&)>& prepare = {});

private:
    World& _world;
    Log& _log;
    std::map<std::string, TemplateBuilder> _templates;
};

}  // namespace vellumbra::engine
