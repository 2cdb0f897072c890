#pragma once

// OpenGL 3.3 core, called directly: Mesa's libOpenGL exports every core
// function, so no loader is needed, and the calls dispatch to whichever
// context is current (the window's GLX one or the headless EGL one).
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
