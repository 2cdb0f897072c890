/*
 * Builds an OpenGL context through EGL that needs no window and no surface, and takes it down
 * again. Create finds a display, initialises it, selects desktop OpenGL, chooses a configuration,
 * then makes the new context current; these steps depend on each other in that order. Handles go
 * into the object as soon as they exist, so an early error return lets the destructor undo just
 * what was done.
 */
#include "app/window/offscreen_context.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>
#include <string>

namespace vellumbra::app {

namespace {

// Matches whole names in a space-separated list, since a plain substring search would also accept
// a longer name. Looking for "EGL_foo" in "EGL_foo_bar EGL_foo", the first hit is followed by '_'
// and is passed over, and the second ends the string and counts. A null list, which EGL returns
// when it has no client extensions to report, holds nothing.
bool HasExtension(const char* list, const char* name) {
    if (list == nullptr) {
        return false;
    }
    const std::size_t length = std::strlen(name);
    for (const char* at = std::strstr(list, name); at != nullptr; at = std::strstr(at + 1, name)) {
        if ((at == list || at[-1] == ' ') && (at[length] == ' ' || at[length] == '\0')) {
            return true;
        }
    }
    return false;
}

}  // namespace

engine::Result<std::unique_ptr<OffscreenContext>> OffscreenContext::Create() {
    // The surfaceless platform needs no display server at all; without it,
    // the default display is tried.
    EGLDisplay display = EGL_NO_DISPLAY;
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (HasExtension(clientExtensions, "EGL_MESA_platform_surfaceless")) {
        auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
            eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay != nullptr) {
            display =
                getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        }
    }
    if (display == EGL_NO_DISPLAY) {
        display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    }
    EGLint major = 0;
    EGLint minor = 0;
    if (display == EGL_NO_DISPLAY || eglInitialize(display, &major, &minor) != EGL_TRUE) {
        return engine::Error{"no EGL display for off-screen drawing"};
    }
    std::unique_ptr<OffscreenContext> context(new OffscreenContext());
    context->_display = display;
    // The bound API is per-thread state that starts as OpenGL ES, and eglCreateContext makes a
    // context for whichever API is bound.
    if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) {
        return engine::Error{"EGL offers no desktop OpenGL"};
    }
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE,
                                       EGL_PBUFFER_BIT,
                                       EGL_RENDERABLE_TYPE,
                                       EGL_OPENGL_BIT,
                                       EGL_RED_SIZE,
                                       8,
                                       EGL_GREEN_SIZE,
                                       8,
                                       EGL_BLUE_SIZE,
                                       8,
                                       EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // eglChooseConfig succeeds even when nothing matches, so the count has to be tested as well.
    // The colour sizes are minimums, not exact values.
    if (eglChooseConfig(display, configAttributes, &config, 1, &count) != EGL_TRUE || count == 0) {
        // Surfaceless displays may offer configs without pbuffers only.
        const EGLint anyConfig[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
        if (eglChooseConfig(display, anyConfig, &config, 1, &count) != EGL_TRUE || count == 0) {
            return engine::Error{"EGL has no configuration for OpenGL"};
        }
    }
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                        3,
                                        EGL_CONTEXT_MINOR_VERSION,
                                        3,
                                        EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                        EGL_NONE};
    EGLContext egl = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (egl == EGL_NO_CONTEXT) {
        return engine::Error{"no OpenGL 3.3 core context from EGL"};
    }
    // Stored before the context is made current, so that a failure there still has it destroyed.
    context->_context = egl;
    // No surface: every frame goes into the client's own framebuffer.
    if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, egl) != EGL_TRUE) {
        return engine::Error{"the off-screen context could not be made current"};
    }
    return context;
}

OffscreenContext::~OffscreenContext() {
    if (_display != nullptr) {
        // Released first, because EGL puts off destroying a context for as long as it is current
        // on a thread.
        eglMakeCurrent(_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (_context != nullptr) {
            eglDestroyContext(_display, _context);
        }
        eglTerminate(_display);
    }
}

}  // namespace vellumbra::app
