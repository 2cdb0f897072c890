/*
 * Turns two GLSL source strings into a linked program, or into an error with the driver's message.
 * LinkProgram compiles the stages one after the other through Compile and deletes what it has made
 * on the failing paths, so a caller owns a program only on success and must delete it.
 */
#include "app/render/gl_program.hpp"

#include <vector>

namespace vellumbra::app {

namespace {

engine::Result<GLuint> Compile(GLenum kind, const char* source) {
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        GLint length = 0;
        glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
        // The reported length counts the closing null; at least one char is kept so that
        // `log.data()` is a valid string even without a log.
        std::vector<char> log(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
        glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), nullptr, log.data());
        glDeleteShader(shader);
        return engine::Error{std::string(kind == GL_VERTEX_SHADER ? "vertex" : "fragment") +
                             " shader: " + log.data()};
    }
    return shader;
}

}  // namespace

engine::Result<GLuint> LinkProgram(const char* vertexSource, const char* fragmentSource) {
    auto vertex = Compile(GL_VERTEX_SHADER, vertexSource);
    if (!vertex) {
        return engine::Error{vertex.ErrorMessage()};
    }
    auto fragment = Compile(GL_FRAGMENT_SHADER, fragmentSource);
    if (!fragment) {
        glDeleteShader(vertex.Value());
        return engine::Error{fragment.ErrorMessage()};
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vertex.Value());
    glAttachShader(program, fragment.Value());
    glLinkProgram(program);
    // An attached shader is only marked for deletion here and lives until the program lets go of
    // it.
    glDeleteShader(vertex.Value());
    glDeleteShader(fragment.Value());
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        char log[1024] = {};
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        glDeleteProgram(program);
        return engine::Error{std::string("shader program: ") + log};
    }
    return program;
}

}  // namespace vellumbra::app
