/*
 * Maps indexes to scene builders and swaps the world's content on request. A load asked for during
 * a frame is held until ApplyPending, and a later request replaces it.
 */
#include "vellumbra/engine/scene_loader.hpp"

#include "vellumbra/engine/log.hpp"
#include "vellumbra/engine/world.hpp"

namespace vellumbra::engine {

void SceneLoader::Register(int index, std::string name, SceneBuilder builder) {
    _scenes[index] = Entry{std::move(name), std::move(builder)};
}

std::string SceneLoader::ActiveSceneName() const {
    auto found = _scenes.find(_active);
    return found != _scenes.end() ? found->second.Name : std::string();
}

void SceneLoader::Load(int index) {
    if (!Has(index)) {
        _log.Error("No scene with index " + std::to_string(index) + " is registered; nothing loaded");
        return;
    }
    if (_inFrame) {
        _pending = index;
        return;
    }
    LoadNow(index);
}

void SceneLoader::ApplyPending() {
    // A scene's start hooks may ask for another load; it waits for the next frame's end.
    if (!_pending) {
        return;
    }
    int index = *_pending;
    // Cleared before loading, so a request made by the new scene's hooks is not wiped afterwards.
    _pending.reset();
    LoadNow(index);
}

void SceneLoader::LoadNow(int index) {
    _world.DestroySceneObjects();
    _active = index;
    {
        // The build scope closes before RunStarts, so start hooks meet a fully built scene.
        BuildScope build(_world);
        _scenes.at(index).Builder(_world);
    }
    _world.RunStarts();
    SceneLoaded.Raise(index);
}

}  // namespace vellumbra::engine
