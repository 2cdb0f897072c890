#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/engine.hpp"

namespace vellumbra::tools {

// A scene object as a script names it: the driver's id for it and its path
// of names from its root ("Canvas/Screens/Entry Screen").
struct NamedObject {
    engine::SceneObject* Object = nullptr;
    std::int64_t Id = 0;
    std::string Path;
};

// The names a script uses for the objects of one device (kept in its
// class-level state, so that ids hold from one script to the next). Ids are
// handed out on first report and never reused, so an id of an object that is
// gone resolves to nothing rather than to a newcomer.
class ObjectDirectory {
public:
    static ObjectDirectory& Of(engine::Device& device) { return device.State<ObjectDirectory>(); }

    std::int64_t IdOf(engine::SceneObject& object);
    // The live object with this id, or null.
    engine::SceneObject* ById(std::int64_t id) const;

    // Every live object whose path is `path`; when there is none, every live
    // object whose path ends with "/" + `path`. A bare name (no "/") finds the
    // objects of that name anywhere. A '*' at the end of `path` stands for
    // any rest of the last name. Inactive objects are included.
    std::vector<NamedObject> Match(engine::World& world, std::string_view path);

    // Every live object depth first, below `root` (itself included) or below
    // every root when null, down to `maxDepth` levels under it.
    std::vector<NamedObject> All(engine::World& world, engine::SceneObject* root = nullptr,
                                 int maxDepth = 1 << 20);

    static std::string PathOf(const engine::SceneObject& object);
    // Whether `full` is `path`, with a '*' at the end of `path` standing for
    // any rest of the last name ("Player *" is every "Player 1", "Player 2").
    static bool PathIs(std::string_view full, std::string_view path);

private:
    void Prune();

    std::int64_t _nextId = 1;
    std::map<std::int64_t, engine::Handle<engine::SceneObject>> _byId;
    std::unordered_map<const engine::SceneObject*, std::int64_t> _ids;
};

}  // namespace vellumbra::tools
