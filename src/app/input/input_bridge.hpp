#pragma once

#include <optional>

#include "app/app_options.hpp"
#include "app/devices/simulated_sensors.hpp"
#include "platform/engine.hpp"

union SDL_Event;

namespace vellumbra::app {

// The engine key for an SDL key code, or nothing for keys the engine lacks.
std::optional<engine::Key> KeyFromSdl(int sdlKeycode);

// Feeds the window's events into the device: keys (the engine's axes read
// arrows and WASD from them), pointer motion (for "Mouse X" / "Mouse Y") and
// the primary button on a desktop, touches from the left button on simulated
// phones, and typing for the focused text input through UiEvents. While a
// text input has the focus, key presses go to it and not to the game keys.
class InputBridge {
public:
    InputBridge(engine::Device& device, DeviceKind kind);

    // `windowWidth/Height` are the event coordinates' extent, `drawable*` the
    // screen's pixels; events are scaled from one to the other.
    void SetSizes(int windowWidth, int windowHeight, int drawableWidth, int drawableHeight);
    // False for a request to quit (the window closed).
    bool Handle(const SDL_Event& event);

private:
    engine::Vector2 ToScreen(int x, int y) const;
    bool IsTyping() const;

    engine::Device& _device;
    DeviceKind _kind;
    SimulatedSensors _sensors;
    float _scaleX = 1.0f;
    float _scaleY = 1.0f;
    int _drawableHeight = 1;
    bool _leftDown = false;
    bool _dragTurns =
        false;  // the press began off the UI and the surfaces: the drag turns the view
    engine::Vector2 _last{0.0f};
};

}  // namespace vellumbra::app
