#pragma once

#include <string>

#include "app/render/gl.hpp"
#include "vellumbra/engine/result.hpp"

namespace vellumbra::app {

// Compiles and links a vertex and a fragment shader; the error carries the
// driver's log.
engine::Result<GLuint> LinkProgram(const char* vertexSource, const char* fragmentSource);

}  // namespace vellumbra::app
