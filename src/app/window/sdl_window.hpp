#pragma once

#include <memory>
#include <string>

#include "vellumbra/engine/result.hpp"

struct SDL_Window;

namespace vellumbra::app {

// The client's window with its OpenGL 3.3 core context, current on the
// calling thread for the window's life.
class SdlWindow {
public:
    // Fails with SDL's reason when there is no display or no GL 3.3. With
    // `vsync`, swaps wait for the display's refresh where the driver offers it.
    static engine::Result<std::unique_ptr<SdlWindow>> Open(const std::string& title, int width,
                                                           int height, bool vsync);
    ~SdlWindow();
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    SDL_Window* Handle() const { return _window; }
    // The size in GL pixels, and the window's own (event) coordinates.
    void DrawableSize(int& width, int& height) const;
    void WindowSize(int& width, int& height) const;
    void Swap();
    // The driver took the swap interval: swaps are meant to wait for the
    // refresh (a virtual display may accept it and still not wait).
    bool HasVsync() const { return _vsync; }

private:
    SdlWindow() = default;

    SDL_Window* _window = nullptr;
    void* _context = nullptr;
    bool _vsync = false;
};

}  // namespace vellumbra::app
