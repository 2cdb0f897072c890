/*
 * Translates SDL events, one per Handle call, into the engine's input state. Mouse positions pass
 * through ToScreen, which relies on the sizes last given to SetSizes, so those must be kept up to
 * date with the window. Key presses go to the focused text field if there is one, otherwise to the
 * key state. The left button acts as the pointer on a desktop and as a finger on the other kinds,
 * and a drag may also turn the simulated sensors.
 */
#include "app/input/input_bridge.hpp"

#include <SDL.h>

#include <utility>

namespace vellumbra::app {

namespace {

using engine::Key;

// A phone's single finger comes from the left mouse button.
constexpr int MOUSE_FINGER = 0;

// Keys outside the runs of letters, digits and function keys that KeyFromSdl handles by offset.
// Both Enter keys map to Return.
constexpr std::pair<SDL_Keycode, Key> KEYS[] = {
    {SDLK_SPACE, Key::Space},         {SDLK_RETURN, Key::Return},
    {SDLK_KP_ENTER, Key::Return},     {SDLK_ESCAPE, Key::Escape},
    {SDLK_BACKSPACE, Key::Backspace}, {SDLK_TAB, Key::Tab},
    {SDLK_DELETE, Key::Delete},       {SDLK_LSHIFT, Key::LeftShift},
    {SDLK_RSHIFT, Key::RightShift},   {SDLK_LCTRL, Key::LeftControl},
    {SDLK_RCTRL, Key::RightControl},  {SDLK_LALT, Key::LeftAlt},
    {SDLK_RALT, Key::RightAlt},       {SDLK_UP, Key::UpArrow},
    {SDLK_DOWN, Key::DownArrow},      {SDLK_LEFT, Key::LeftArrow},
    {SDLK_RIGHT, Key::RightArrow},    {SDLK_AC_BACK, Key::Back},
};

}  // namespace

// The offsets rely on Key listing letters, digits and function keys in SDL's order: SDLK_c is 2
// past SDLK_a and so gives Key::A + 2. A code without a match gives nullopt, and Handle ignores
// it.
std::optional<Key> KeyFromSdl(int code) {
    if (code >= SDLK_a && code <= SDLK_z) {
        return static_cast<Key>(static_cast<int>(Key::A) + (code - SDLK_a));
    }
    if (code >= SDLK_0 && code <= SDLK_9) {
        return static_cast<Key>(static_cast<int>(Key::Alpha0) + (code - SDLK_0));
    }
    if (code >= SDLK_F1 && code <= SDLK_F12) {
        return static_cast<Key>(static_cast<int>(Key::F1) + (code - SDLK_F1));
    }
    for (const auto& [sdl, key] : KEYS) {
        if (sdl == code) {
            return key;
        }
    }
    return std::nullopt;
}

InputBridge::InputBridge(engine::Device& device, DeviceKind kind)
    : _device(device), _kind(kind), _sensors(device, kind) {}

void InputBridge::SetSizes(int windowWidth, int windowHeight, int drawableWidth,
                           int drawableHeight) {
    // On a high-density display the drawable has more pixels than the window: 800 over 400 gives a
    // scale of 2. A window size of 0 gives 1 instead of a division by zero.
    _scaleX = windowWidth > 0 ? static_cast<float>(drawableWidth) / static_cast<float>(windowWidth)
                              : 1.0f;
    _scaleY = windowHeight > 0
                  ? static_cast<float>(drawableHeight) / static_cast<float>(windowHeight)
                  : 1.0f;
    _drawableHeight = drawableHeight;
}

// With a 400x300 window and an 800x600 drawable, the event position (100, 50) becomes (200, 500).
engine::Vector2 InputBridge::ToScreen(int x, int y) const {
    // Window events count y down from the top; the engine's screen up from the bottom.
    return {static_cast<float>(x) * _scaleX,
            static_cast<float>(_drawableHeight) - static_cast<float>(y) * _scaleY};
}

bool InputBridge::IsTyping() const {
    return _device.HasService<engine::UiEvents>() &&
           _device.Service<engine::UiEvents>().FocusedInput();
}

// Returns false only for SDL_QUIT, which tells the caller to stop; ignored events give true as
// well.
bool InputBridge::Handle(const SDL_Event& event) {
    engine::Input& input = _device.Service<engine::Input>();
    const bool isPhone = _kind != DeviceKind::Desktop;
    switch (event.type) {
        case SDL_QUIT:
            return false;
        case SDL_KEYDOWN: {
            // This comes before the repeat check, so holding Backspace keeps deleting. Characters
            // themselves arrive as SDL_TEXTINPUT, and other keys except Tab stop here.
            if (IsTyping()) {
                auto& ui = _device.Service<engine::UiEvents>();
                if (event.key.keysym.sym == SDLK_BACKSPACE) {
                    ui.Backspace();
                } else if (event.key.keysym.sym == SDLK_RETURN ||
                           event.key.keysym.sym == SDLK_KP_ENTER) {
                    ui.Submit();
                }
                // Tab reaches the input even while typing: it moves the focus
                // on to the next field.
                if (event.key.keysym.sym != SDLK_TAB) {
                    break;
                }
            }
            // A held key sends repeated key-down events; only the first one counts as a press.
            if (event.key.repeat != 0) {
                break;
            }
            if (auto key = KeyFromSdl(event.key.keysym.sym)) {
                // A phone has a back key where the desktop has Escape.
                input.PressKey(isPhone && *key == Key::Escape ? Key::Back : *key);
            }
            break;
        }
        case SDL_KEYUP:
            // Releases always go through, so a key pressed before typing began never sticks.
            if (auto key = KeyFromSdl(event.key.keysym.sym)) {
                // Uses the same Escape to Back mapping as the press, so that the key released is
                // the one that was pressed.
                input.ReleaseKey(isPhone && *key == Key::Escape ? Key::Back : *key);
            }
            break;
        case SDL_TEXTINPUT:
            if (IsTyping()) {
                _device.Service<engine::UiEvents>().TypeText(event.text.text);
            }
            break;
        case SDL_MOUSEMOTION: {
            engine::Vector2 at = ToScreen(event.motion.x, event.motion.y);
            input.MovePointer(at);
            if (_leftDown) {
                if (isPhone) {
                    input.MoveTouch(MOUSE_FINGER, at);
                }
                if (_dragTurns) {
                    // Needs the previous position, so _last is updated only after this.
                    _sensors.Drag(at - _last);
                }
            }
            _last = at;
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
            if (event.button.button == SDL_BUTTON_LEFT && !_leftDown) {
                engine::Vector2 at = ToScreen(event.button.x, event.button.y);
                _leftDown = true;
                _last = at;
                // Decided once, at the press: the drag keeps turning the view, or not, wherever
                // the pointer goes until the button is released.
                _dragTurns = _sensors.IsTurningPress(at);
                input.MovePointer(at);
                if (isPhone) {
                    input.BeginTouch(MOUSE_FINGER, at);
                } else {
                    input.PressPointer();
                }
            }
            break;
        case SDL_MOUSEBUTTONUP:
            // A release without a press seen here is ignored. _dragTurns may keep its old value,
            // as it is read only while the button is down and each press sets it again.
            if (event.button.button == SDL_BUTTON_LEFT && _leftDown) {
                _leftDown = false;
                if (isPhone) {
                    input.EndTouch(MOUSE_FINGER);
                } else {
                    input.ReleasePointer();
                }
            }
            break;
        default:
            break;
    }
    return true;
}

}  // namespace vellumbra::app
