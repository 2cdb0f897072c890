#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vellumbra/engine/event.hpp"
#include "vellumbra/engine/math.hpp"

namespace vellumbra::engine {

class Device;

// clang-format off
enum class Key {
    None = 0,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Alpha0, Alpha1, Alpha2, Alpha3, Alpha4, Alpha5, Alpha6, Alpha7, Alpha8, Alpha9,
    Space, Return, Escape, Backspace, Tab, Delete,
    LeftShift, RightShift, LeftControl, RightControl, LeftAlt,
    UpArrow, DownArrow, LeftArrow, RightArrow,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Back,  // the phone's back key; on a desktop build Escape holds it too
    RightAlt,
};
// clang-format on

inline constexpr int KEY_COUNT = static_cast<int>(Key::RightAlt) + 1;

// The key's name as written in the enumeration ("A", "Alpha0", "Return",
// "Back"); "None" for Key::None and anything out of range.
std::string_view KeyName(Key key);
// The key with exactly this name (as KeyName gives it), or nothing; the
// headless driver reads its scripts with this.
std::optional<Key> KeyFromName(std::string_view name);

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

struct Touch {
    int FingerId = 0;
    Vector2 Position{0};       // pixels, origin at the lower left of the screen
    Vector2 DeltaPosition{0};  // movement since the previous frame, pixels
    TouchPhase Phase = TouchPhase::Began;
};

// The pointer that pointing features (strokes, presses on scene objects) read:
// position in pixels (origin at the lower left); held this frame, went down
// this frame, went up this frame.
struct PrimaryPointer {
    Vector2 Position{0};
    bool Held = false;
    bool Down = false;
    bool Up = false;
};

// The input of one device: keys, pointer, touches, named axes and gyroscope.
// Whatever feeds it (the app's window, the headless driver, tests) calls the
// feeding operations at any time on the main thread; what is fed is queued
// and taken at the next frame's Input step, so every query answers the state
// of the current frame and stays the same for the whole frame.
//
// Nothing is lost between frames: each key, the pointer button and each
// finger change at most once per frame, and a second change fed before the
// same frame waits for the frame after (a press and release fed together show
// as down in one frame and up in the next).
class Input {
public:
    // Pixels of pointer motion to axis units for "Mouse X" and "Mouse Y".
    static constexpr float DEFAULT_POINTER_AXIS_SCALE = 0.1f;

    // Subscribes the device's FramePhase::Input.
    explicit Input(Device& device);
    ~Input();
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // Held this frame; went down this frame; went up this frame.
    bool GetKey(Key key) const;
    bool GetKeyDown(Key key) const;
    bool GetKeyUp(Key key) const;

    // "Horizontal" (right / D minus left / A) and "Vertical" (up / W minus
    // down / S) read -1, 0 or 1, without smoothing; opposite keys cancel.
    // "Mouse X" and "Mouse Y" are the pointer's motion this frame in pixels
    // times the pointer axis scale (up is positive Y). An override set for a
    // name wins. Any other name reads 0 and logs one warning per name.
    float GetAxis(std::string_view name) const;
    void SetPointerAxisScale(float unitsPerPixel) { _pointerAxisScale = unitsPerPixel; }
    float PointerAxisScale() const { return _pointerAxisScale; }

    // Touches of this frame in the order their fingers went down. A touch that
    // ended or was cancelled shows with that phase for one frame, then is gone.
    int TouchCount() const { return static_cast<int>(_touches.size()); }
    // `index` must be below TouchCount(); outside that a default Touch.
    const Touch& GetTouch(int index) const;
    const std::vector<Touch>& Touches() const { return _touches; }

    // Pixels, origin at the lower left of the screen.
    Vector2 PointerPosition() const { return _pointerPosition; }
    // The primary button: held, went down this frame, went up this frame.
    bool GetPointerButton() const { return _pointerButton.Held; }
    bool GetPointerButtonDown() const { return _pointerButton.Down; }
    bool GetPointerButtonUp() const { return _pointerButton.Up; }

    // On an Android device the first touch of this frame (a touch never
    // presses the pointer button there), elsewhere the pointer and its button.
    // Without a touch a phone's pointer is at its last touch's place and up.
    PrimaryPointer GetPrimaryPointer() const;

    // The attitude as the platform reports it (right-handed; the device lying
    // flat, screen up, is the identity), taken at this frame's Input step. It
    // reads as the identity while the gyroscope is unavailable or not enabled.
    Quaternion GyroAttitude() const;
    // Available from the start on an Android device, otherwise once fed.
    bool IsGyroAvailable() const { return _gyroAvailable; }
    // Takes effect at once; the gyroscope starts disabled.
    void SetGyroEnabled(bool enabled) { _gyroEnabled = enabled; }
    bool IsGyroEnabled() const { return _gyroEnabled; }

    // Feeding. Each call is queued and applied at the next frame's Input step.
    void PressKey(Key key);
    void ReleaseKey(Key key);
    // Forces the axis to `value` (as given, not clamped) until cleared; an
    // override also makes an otherwise unknown name readable.
    void SetAxisOverride(std::string_view name, float value);
    void ClearAxisOverride(std::string_view name);
    void MovePointer(Vector2 position);
    void PressPointer();
    void ReleasePointer();
    // Beginning a finger that is down, or moving or ending one that is not, is
    // logged as a warning and ignored when it is applied.
    void BeginTouch(int fingerId, Vector2 position);
    void MoveTouch(int fingerId, Vector2 position);
    void EndTouch(int fingerId);
    void CancelTouch(int fingerId);
    void SetGyroAttitude(const Quaternion& attitude);
    void SetGyroAvailable(bool available);

    // Fed calls not applied yet.
    std::size_t PendingCount() const { return _queue.size(); }

private:
    enum class FedKind {
        KeyPress,
        KeyRelease,
        AxisSet,
        AxisClear,
        PointerMove,
        PointerPress,
        PointerRelease,
        TouchBegin,
        TouchMove,
        TouchEnd,
        TouchCancel,
        GyroAttitude,
        GyroAvailable,
    };
    struct Fed {
        FedKind Kind;
        int Code = 0;  // key or finger
        Vector2 Position{0};
        float Value = 0.0f;
        std::string Name{};
        Quaternion Attitude{1.0f, 0.0f, 0.0f, 0.0f};
    };
    struct Button {
        bool RawHeld = false;  // as fed
        bool Held = false;
        bool Down = false;
        bool Up = false;
    };

    void TakeFrame();
    // Applies one fed call; false when it must wait for the next frame.
    bool Apply(const Fed& fed, std::set<std::int64_t>& changed, std::set<std::int64_t>& blocked);
    void ApplyTouch(const Fed& fed, bool isEdge);
    void Queue(Fed fed) { _queue.push_back(std::move(fed)); }

    Device& _device;
    SubscriptionId _hook;
    std::vector<Fed> _queue;
    std::array<Button, KEY_COUNT> _keys{};
    Button _pointerButton;
    Vector2 _pointerPosition{0};
    Vector2 _pointerPositionAtLastFrame{0};
    Vector2 _pointerDelta{0};
    bool _pointerKnown = false;
    float _pointerAxisScale = DEFAULT_POINTER_AXIS_SCALE;
    std::vector<Touch> _touches;
    Touch _noTouch;
    Vector2 _lastTouchPosition{0};
    std::map<std::string, float, std::less<>> _axisOverrides;
    mutable std::set<std::string, std::less<>> _warnedAxes;
    Quaternion _gyroAttitude{1.0f, 0.0f, 0.0f, 0.0f};
    bool _gyroAvailable;
    bool _gyroEnabled = false;
};

}  // namespace vellumbra::engine
