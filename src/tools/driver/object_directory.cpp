/*
 * Gives scene objects ids and slash-separated name paths, and finds objects by either. Two maps
 * work as a pair: _ids leads from an address to an id and _byId from that id to a handle, and an
 * id counts for an address only while the handle still points there. Match filters the list that
 * All builds, and All calls IdOf for each object it reports, so even a lookup hands out ids and
 * may prune.
 */
#include "tools/driver/object_directory.hpp"

#include <functional>

namespace vellumbra::tools {

std::int64_t ObjectDirectory::IdOf(engine::SceneObject& object) {
    // An address may be taken again by a new object once the old one is
    // freed; the handle tells the two apart.
    auto found = _ids.find(&object);
    if (found != _ids.end()) {
        auto entry = _byId.find(found->second);
        if (entry != _byId.end() && entry->second.Is(&object)) {
            return found->second;
        }
    }
    // Destroyed objects leave dead entries behind, so the maps are swept once they outgrow the
    // world: with 500 objects, at the first new id after _byId passes 2 * 500 + 1024 = 2024
    // entries. The slack keeps a sweep from running at every new id.
    if (_byId.size() > 2 * object.GetWorld().ObjectCount() + 1024) {
        Prune();
    }
    std::int64_t id = _nextId++;
    _byId[id] = engine::Handle<engine::SceneObject>(&object);
    _ids[&object] = id;
    return id;
}

engine::SceneObject* ObjectDirectory::ById(std::int64_t id) const {
    auto found = _byId.find(id);
    return found != _byId.end() ? found->second.Get() : nullptr;
}

// Dead handles go first, because the second pass judges an address by whether its id is still in
// _byId and still names that same address.
void ObjectDirectory::Prune() {
    for (auto entry = _byId.begin(); entry != _byId.end();) {
        entry = entry->second.IsAlive() ? std::next(entry) : _byId.erase(entry);
    }
    for (auto entry = _ids.begin(); entry != _ids.end();) {
        auto id = _byId.find(entry->second);
        const bool live = id != _byId.end() && id->second.Is(entry->first);
        entry = live ? std::next(entry) : _ids.erase(entry);
    }
}

std::string ObjectDirectory::PathOf(const engine::SceneObject& object) {
    std::vector<const engine::SceneObject*> chain;
    for (const engine::SceneObject* at = &object; at != nullptr; at = at->Parent()) {
        chain.push_back(at);
    }
    std::string path;
    for (auto at = chain.rbegin(); at != chain.rend(); ++at) {
        if (!path.empty()) {
            path += '/';
        }
        path += (*at)->Name();
    }
    return path;
}

std::vector<NamedObject> ObjectDirectory::All(engine::World& world, engine::SceneObject* root,
                                              int maxDepth) {
    std::vector<NamedObject> found;
    std::function<void(engine::SceneObject&, const std::string&, int)> visit =
        [&](engine::SceneObject& object, const std::string& path, int depth) {
            if (object.IsDestroyed()) {
                return;
            }
            found.push_back({&object, IdOf(object), path});
            // Tested after the object itself is recorded, so a maxDepth of 0 reports just the
            // starting objects.
            if (depth >= maxDepth) {
                return;
            }
            for (std::size_t i = 0; i < object.ChildCount(); ++i) {
                engine::SceneObject* child = object.Child(i);
                if (child != nullptr) {
                    visit(*child, path + "/" + child->Name(), depth + 1);
                }
            }
        };
    if (root != nullptr) {
        visit(*root, PathOf(*root), 0);
    } else {
        // A copy: reporting never changes the hierarchy, but the roots'
        // vector is the world's own.
        std::vector<engine::SceneObject*> roots = world.Roots();
        for (engine::SceneObject* object : roots) {
            visit(*object, object->Name(), 0);
        }
    }
    return found;
}

bool ObjectDirectory::PathIs(std::string_view full, std::string_view path) {
    if (!path.ends_with('*')) {
        return full == path;
    }
    // The slash search starts behind the stem: for "Player *" the stem is "Player ", so "Player 1"
    // fits and "Player 1/Hat" does not.
    std::string_view stem = path.substr(0, path.size() - 1);
    return full.starts_with(stem) && full.find('/', stem.size()) == std::string_view::npos;
}

std::vector<NamedObject> ObjectDirectory::Match(engine::World& world, std::string_view path) {
    std::vector<NamedObject> exact;
    std::vector<NamedObject> suffix;
    // A bare name means the objects of that name wherever they are, a root
    // among them or not.
    const bool bareName = path.find('/') == std::string_view::npos;
    for (NamedObject& named : All(world)) {
        std::string_view full = named.Path;
        if (bareName) {
            if (PathIs(named.Object->Name(), path)) {
                exact.push_back(std::move(named));
            }
            continue;
        }
        if (PathIs(full, path)) {
            exact.push_back(std::move(named));
            continue;
        }
        // The path's last names, after a '/' of the object's full path.
        for (std::size_t slash = full.find('/'); slash != std::string_view::npos; slash = full.find('/', slash + 1)) {
            // For "Canvas/Screens/Entry Screen" the first slash leaves "Screens/Entry Screen" and
            // the second "Entry Screen". The loop must end once `named` is moved, since `full`
            // looks into its path.
            if (PathIs(full.substr(slash + 1), path)) {
                suffix.push_back(std::move(named));
                break;
            }
        }
    }
    return exact.empty() ? suffix : exact;
}

}  // namespace vellumbra::tools
