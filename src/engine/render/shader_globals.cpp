/*
 * Stores matrices by name, where setting a name again overwrites its value.
 */
#include "vellumbra/engine/render/shader_globals.hpp"

namespace vellumbra::engine {

void ShaderGlobals::SetMatrix(std::string_view name, const Matrix4& value) {
    if (auto found = _matrices.find(name); found != _matrices.end()) {
        found->second = value;
        return;
    }
    _matrices.emplace(std::string(name), value);
}

// An unknown name reads as the identity matrix, so use HasMatrix to tell that from a stored
// identity.
Matrix4 ShaderGlobals::GetMatrix(std::string_view name) const {
    auto found = _matrices.find(name);
    return found == _matrices.end() ? Matrix4(1.0f) : found->second;
}

bool ShaderGlobals::HasMatrix(std::string_view name) const {
    return _matrices.find(name) != _matrices.end();
}

}  // namespace vellumbra::engine
