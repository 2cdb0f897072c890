/*
 * Keeps builder functions by name and runs one on demand to create an object, place it and let the
 * caller prepare it. A failed lookup or build is logged and gives an empty handle.
 */
#include "vellumbra/engine/templates.hpp"

#include "vellumbra/engine/log.hpp"
#include "vellumbra/engine/world.hpp"

namespace vellumbra::engine {

void TemplateRegistry::Register(std::string name, TemplateBuilder builder) {
    // Registering a name again replaces its earlier builder.
    _templates[std::move(name)] = std::move(builder);
}

Handle<SceneObject> TemplateRegistry::Instantiate(const std::string& name, const Vector3& position,
                                                  const Quaternion& rotation, SceneObject* parent,
                                                  const std::function<void(SceneObject&)>& prepare) {
    auto found = _templates.find(name);
    if (found == _templates.end()) {
        _log.Error("No template named \"" + name + "\"; nothing instantiated");
        return {};
    }
    // Lives until the return, so building, placing and preparing all happen within it.
    BuildScope build(_world);
    Handle<SceneObject> root = found->second(_world, parent);
    if (!root) {
        _log.Error("Template \"" + name + "\" built no object");
        return {};
    }
    root->SetPositionAndRotation(position, rotation);
    if (prepare) {
        prepare(*root);
    }
    return root;
}

}  // namespace vellumbra::engine
