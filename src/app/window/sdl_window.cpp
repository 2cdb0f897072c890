/*
 * Opens an SDL window with an OpenGL 3.3 core context and closes both again. Open starts SDL's
 * video, sets the context attributes, creates the window and then the context, and last settles
 * the swap interval. The size queries and Swap simply pass the stored window to SDL.
 */
#include "app/window/sdl_window.hpp"

#include <SDL.h>

namespace vellumbra::app {

engine::Result<std::unique_ptr<SdlWindow>> SdlWindow::Open(const std::string& title, int width,
                                                           int height, bool vsync) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        return engine::Error{std::string("no display: ") + SDL_GetError()};
    }
    // SDL reads these attributes while it creates the window and the context, so they must be set
    // before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    std::unique_ptr<SdlWindow> window(new SdlWindow());
    window->_window = SDL_CreateWindow(
        title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
        SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window->_window == nullptr) {
        std::string reason = std::string("the window could not open: ") + SDL_GetError();
        SDL_Quit();
        return engine::Error{reason};
    }
    window->_context = SDL_GL_CreateContext(window->_window);
    if (window->_context == nullptr) {
        return engine::Error{std::string("no OpenGL 3.3 core context: ") + SDL_GetError()};
    }
    SDL_GL_MakeCurrent(window->_window, window->_context);
    // The second request is made only when the first is refused; if both are, _vsync stays false.
    if (vsync) {
        // Adaptive sync lets a late frame tear instead of waiting a whole
        // refresh; plain sync where that is not offered.
        window->_vsync = SDL_GL_SetSwapInterval(-1) == 0 || SDL_GL_SetSwapInterval(1) == 0;
    } else {
        SDL_GL_SetSwapInterval(0);
    }
    SDL_StartTextInput();
    return window;
}

// Undone in reverse order of creation; a null context means that Open stopped before it had one.
SdlWindow::~SdlWindow() {
    if (_context != nullptr) {
        SDL_GL_DeleteContext(_context);
    }
    if (_window != nullptr) {
        SDL_DestroyWindow(_window);
    }
    SDL_Quit();
}

// On a high-DPI display this can exceed WindowSize: at a scale of 2, a 1280 x 720 window has 2560
// x 1440 pixels.
void SdlWindow::DrawableSize(int& width, int& height) const {
    SDL_GL_GetDrawableSize(_window, &width, &height);
}

void SdlWindow::WindowSize(int& width, int& height) const {
    SDL_GetWindowSize(_window, &width, &height);
}

void SdlWindow::Swap() {
    SDL_GL_SwapWindow(_window);
}

}  // namespace vellumbra::app
