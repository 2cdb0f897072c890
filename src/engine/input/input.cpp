/*
 * Turns input calls that may arrive at any time into key, pointer and touch state that holds still
 * from one Input phase to the next. Feeding calls such as PressKey and BeginTouch only queue
 * records; TakeFrame, hooked to the device's Input phase, replays them through Apply, then derives
 * the down and up flags and the touch motion. Apply lets a channel change once per frame and
 * leaves the rest queued for the next, so a quick tap still shows both its press and its release.
 * Queries such as GetKey and GetTouch read what the last TakeFrame left.
 */
#include "vellumbra/engine/input/input.hpp"

#include <algorithm>
#include <unordered_map>

#include "vellumbra/engine/device.hpp"

namespace vellumbra::engine {

namespace {

// Indexed by the numeric value of Key, so the order must follow the enum. A missing entry would
// still compile: later names would shift and the last would be empty.
constexpr std::array<std::string_view, KEY_COUNT> KEY_NAMES = {
    "None",
    "A",
    "B",
    "C",
    "D",
    "E",
    "F",
    "G",
    "H",
    "I",
    "J",
    "K",
    "L",
    "M",
    "N",
    "O",
    "P",
    "Q",
    "R",
    "S",
    "T",
    "U",
    "V",
    "W",
    "X",
    "Y",
    "Z",
    "Alpha0",
    "Alpha1",
    "Alpha2",
    "Alpha3",
    "Alpha4",
    "Alpha5",
    "Alpha6",
    "Alpha7",
    "Alpha8",
    "Alpha9",
    "Space",
    "Return",
    "Escape",
    "Backspace",
    "Tab",
    "Delete",
    "LeftShift",
    "RightShift",
    "LeftControl",
    "RightControl",
    "LeftAlt",
    "UpArrow",
    "DownArrow",
    "LeftArrow",
    "RightArrow",
    "F1",
    "F2",
    "F3",
    "F4",
    "F5",
    "F6",
    "F7",
    "F8",
    "F9",
    "F10",
    "F11",
    "F12",
    "Back",
    "RightAlt",
};

// Each key, the pointer button and each finger is a channel that changes at
// most once per frame.
constexpr std::int64_t POINTER_CHANNEL = -1;
// Finger ids are ints and may be negative; adding 2^32 keeps every touch channel far above the key
// codes and the pointer's -1.
constexpr std::int64_t TOUCH_CHANNEL_BASE = std::int64_t{1} << 32;

// Code 0 is the "None" key: it has a name but can be neither pressed nor read as held.
bool IsValidKey(int code) {
    return code > 0 && code < KEY_COUNT;
}

// A finished touch stays in the list for the frame that reports its end; the next TakeFrame erases
// it.
bool IsOver(TouchPhase phase) {
    return phase == TouchPhase::Ended || phase == TouchPhase::Cancelled;
}

}  // namespace

// A value outside the table reads as "None".
std::string_view KeyName(Key key) {
    const int code = static_cast<int>(key);
    return code >= 0 && code < KEY_COUNT ? KEY_NAMES[code] : KEY_NAMES[0];
}

// The match is exact, case included. "None" is found like any other name, so only an unknown name
// gives nullopt.
std::optional<Key> KeyFromName(std::string_view name) {
    for (int code = 0; code < KEY_COUNT; ++code) {
        if (KEY_NAMES[code] == name) {
            return static_cast<Key>(code);
        }
    }
    return std::nullopt;
}

// The hook captures this, which is why the destructor has to remove it and the device has to
// outlive this object.
Input::Input(Device& device) : _device(device), _gyroAvailable(device.IsAndroid()) {
    _hook = _device.AddPhaseHook(FramePhase::Input, [this] { TakeFrame(); });
}

Input::~Input() {
    _device.RemovePhaseHook(FramePhase::Input, _hook);
}

bool Input::GetKey(Key key) const {
    const int code = static_cast<int>(key);
    return IsValidKey(code) && _keys[code].Held;
}

bool Input::GetKeyDown(Key key) const {
    const int code = static_cast<int>(key);
    return IsValidKey(code) && _keys[code].Down;
}

bool Input::GetKeyUp(Key key) const {
    const int code = static_cast<int>(key);
    return IsValidKey(code) && _keys[code].Up;
}

// An override wins over the built-in axes and also makes an otherwise unknown name valid. For the
// key axes opposite directions cancel: D and LeftArrow held together give 1 - 1 = 0.
float Input::GetAxis(std::string_view name) const {
    if (auto found = _axisOverrides.find(name); found != _axisOverrides.end()) {
        return found->second;
    }
    auto held = [this](Key a, Key b) { return GetKey(a) || GetKey(b); };
    if (name == "Horizontal") {
        return (held(Key::RightArrow, Key::D) ? 1.0f : 0.0f) -
               (held(Key::LeftArrow, Key::A) ? 1.0f : 0.0f);
    }
    if (name == "Vertical") {
        return (held(Key::UpArrow, Key::W) ? 1.0f : 0.0f) -
               (held(Key::DownArrow, Key::S) ? 1.0f : 0.0f);
    }
    if (name == "Mouse X") {
        return _pointerDelta.x * _pointerAxisScale;
    }
    if (name == "Mouse Y") {
        return _pointerDelta.y * _pointerAxisScale;
    }
    // The insertion succeeds only the first time a name is seen, so polling a wrong name every
    // frame logs a single warning.
    if (_warnedAxes.insert(std::string(name)).second) {
        _device.GetLog().Warning("Input: no axis named \"{}\"; it reads as 0", name);
    }
    return 0.0f;
}

// An index out of range yields a placeholder touch instead of failing. Do not keep the reference
// past the next TakeFrame, which erases and appends touches.
const Touch& Input::GetTouch(int index) const {
    if (index < 0 || index >= TouchCount()) {
        return _noTouch;
    }
    return _touches[static_cast<std::size_t>(index)];
}

Quaternion Input::GyroAttitude() const {
    return _gyroAvailable && _gyroEnabled ? _gyroAttitude : math::Identity();
}

void Input::PressKey(Key key) {
    Queue({.Kind = FedKind::KeyPress, .Code = static_cast<int>(key)});
}

void Input::ReleaseKey(Key key) {
    Queue({.Kind = FedKind::KeyRelease, .Code = static_cast<int>(key)});
}

void Input::SetAxisOverride(std::string_view name, float value) {
    Queue({.Kind = FedKind::AxisSet, .Value = value, .Name = std::string(name)});
}

void Input::ClearAxisOverride(std::string_view name) {
    Queue({.Kind = FedKind::AxisClear, .Name = std::string(name)});
}

void Input::MovePointer(Vector2 position) {
    Queue({.Kind = FedKind::PointerMove, .Position = position});
}

void Input::PressPointer() {
    Queue({.Kind = FedKind::PointerPress});
}

void Input::ReleasePointer() {
    Queue({.Kind = FedKind::PointerRelease});
}

void Input::BeginTouch(int fingerId, Vector2 position) {
    Queue({.Kind = FedKind::TouchBegin, .Code = fingerId, .Position = position});
}

void Input::MoveTouch(int fingerId, Vector2 position) {
    Queue({.Kind = FedKind::TouchMove, .Code = fingerId, .Position = position});
}

void Input::EndTouch(int fingerId) {
    Queue({.Kind = FedKind::TouchEnd, .Code = fingerId});
}

void Input::CancelTouch(int fingerId) {
    Queue({.Kind = FedKind::TouchCancel, .Code = fingerId});
}

void Input::SetGyroAttitude(const Quaternion& attitude) {
    Queue({.Kind = FedKind::GyroAttitude, .Attitude = attitude});
}

// The flag travels in the record's float Value; Apply turns any non-zero value back into true.
void Input::SetGyroAvailable(bool available) {
    Queue({.Kind = FedKind::GyroAvailable, .Value = available ? 1.0f : 0.0f});
}

// The order matters: finished touches go and old positions are noted before the queue is applied,
// and the flags and deltas are computed only once all of this frame's calls are in.
void Input::TakeFrame() {
    for (Button& key : _keys) {
        key.Down = key.Up = false;
    }
    _pointerButton.Down = _pointerButton.Up = false;

    std::erase_if(_touches, [](const Touch& touch) { return IsOver(touch.Phase); });
    std::unordered_map<int, Vector2> touchesBefore;
    for (Touch& touch : _touches) {
        touchesBefore[touch.FingerId] = touch.Position;
        // Every surviving touch starts as Stationary, including last frame's Began and Moved; the
        // loop at the end raises it to Moved if its position changed.
        touch.Phase = TouchPhase::Stationary;
    }
    const bool pointerWasKnown = _pointerKnown;
    const Vector2 pointerBefore = _pointerPosition;

    std::vector<Fed> fed;
    // Emptying the queue first lets calls that must wait be put back in their original order,
    // ahead of anything fed later.
    fed.swap(_queue);
    std::set<std::int64_t> changed;
    std::set<std::int64_t> blocked;
    for (Fed& call : fed) {
        if (!Apply(call, changed, blocked)) {
            _queue.push_back(std::move(call));
        }
    }

    const bool escapeIsBack = _device.IsDesktopBuild();
    for (int code = 1; code < KEY_COUNT; ++code) {
        Button& key = _keys[code];
        bool held = key.RawHeld;
        if (code == static_cast<int>(Key::Back) && escapeIsBack) {
            // On desktop builds Escape also counts as Back. Merging the raw states before the
            // edges are derived gives one press for both keys: if Back is still down when Escape
            // comes up, Back reports no release.
            held = held || _keys[static_cast<int>(Key::Escape)].RawHeld;
        }
        // Held still has last frame's value here, so both edges must be computed before it is
        // overwritten.
        key.Down = held && !key.Held;
        key.Up = !held && key.Held;
        key.Held = held;
    }
    Button& pointer = _pointerButton;
    pointer.Down = pointer.RawHeld && !pointer.Held;
    pointer.Up = !pointer.RawHeld && pointer.Held;
    pointer.Held = pointer.RawHeld;
    // The first position ever fed is where the pointer appears, not a motion.
    _pointerDelta = pointerWasKnown ? _pointerPosition - pointerBefore : Vector2(0.0f);

    for (Touch& touch : _touches) {
        auto before = touchesBefore.find(touch.FingerId);
        // A finger that lands and moves within one frame stays Began with a zero delta, at the
        // position it moved to.
        if (touch.Phase == TouchPhase::Began || before == touchesBefore.end()) {
            touch.DeltaPosition = Vector2(0.0f);
            continue;
        }
        touch.DeltaPosition = touch.Position - before->second;
        // Only the net motion counts: a finger fed from (10, 10) to (15, 10) and back stays
        // Stationary. Ended and Cancelled keep their phase but still get a delta.
        if (touch.Phase == TouchPhase::Stationary && touch.DeltaPosition != Vector2(0.0f)) {
            touch.Phase = TouchPhase::Moved;
        }
    }
    if (!_touches.empty()) {
        // Remembered so that GetPrimaryPointer can go on reporting where the last finger was once
        // the list is empty.
        _lastTouchPosition = _touches.front().Position;
    }
}

// On Android the oldest touch still in the list stands in for the pointer, since touches are
// appended as they begin. When it goes, the next oldest takes over, already held and without a
// Down.
PrimaryPointer Input::GetPrimaryPointer() const {
    if (!_device.IsAndroid()) {
        return {_pointerPosition, _pointerButton.Held, _pointerButton.Down, _pointerButton.Up};
    }
    if (_touches.empty()) {
        return {.Position = _lastTouchPosition};
    }
    const Touch& first = _touches.front();
    const bool isOver = IsOver(first.Phase);
    return {first.Position, !isOver, first.Phase == TouchPhase::Began, isOver};
}

// Returns true when the call is finished with, whether applied or ignored, and false when it must
// wait for the next frame. An edge is a call that would flip the down state of its channel, judged
// against the raw state left by the calls before it.
bool Input::Apply(const Fed& fed, std::set<std::int64_t>& changed,
                  std::set<std::int64_t>& blocked) {
    std::int64_t channel = 0;
    bool isEdge = false;
    switch (fed.Kind) {
        case FedKind::KeyPress:
        case FedKind::KeyRelease:
            if (!IsValidKey(fed.Code)) {
                // Reported as finished, so that a bad code is dropped before it can index the key
                // array or linger in the queue.
                return true;
            }
            channel = fed.Code;
            isEdge = _keys[fed.Code].RawHeld != (fed.Kind == FedKind::KeyPress);
            break;
        case FedKind::PointerPress:
        case FedKind::PointerRelease:
            channel = POINTER_CHANNEL;
            isEdge = _pointerButton.RawHeld != (fed.Kind == FedKind::PointerPress);
            break;
        case FedKind::TouchBegin:
        case FedKind::TouchMove:
        case FedKind::TouchEnd:
        case FedKind::TouchCancel: {
            channel = TOUCH_CHANNEL_BASE + fed.Code;
            auto found = std::find_if(_touches.begin(), _touches.end(),
                                      [&](const Touch& t) { return t.FingerId == fed.Code; });
            const bool isDown = found != _touches.end() && !IsOver(found->Phase);
            // A move is never an edge, so any number of them apply in one frame. A begin for a
            // finger already down, or an end for one that is not, changes nothing and is left for
            // ApplyTouch to warn about.
            isEdge = fed.Kind == FedKind::TouchMove    ? false
                     : fed.Kind == FedKind::TouchBegin ? !isDown
                                                       : isDown;
            break;
        }
        case FedKind::AxisSet:
            _axisOverrides[fed.Name] = fed.Value;
            return true;
        case FedKind::AxisClear:
            if (auto found = _axisOverrides.find(fed.Name); found != _axisOverrides.end()) {
                _axisOverrides.erase(found);
            }
            return true;
        case FedKind::PointerMove:
            // Pointer moves belong to no channel: the last one in a frame wins, and none waits
            // behind a delayed press or release.
            _pointerPosition = fed.Position;
            _pointerKnown = true;
            return true;
        case FedKind::GyroAttitude:
            _gyroAttitude = math::Normalize(fed.Attitude);
            return true;
        case FedKind::GyroAvailable:
            _gyroAvailable = fed.Value != 0.0f;
            return true;
    }

    // Everything after a change that had to wait waits too, so that the calls
    // on one channel keep their order.
    if (blocked.count(channel) != 0 || (isEdge && changed.count(channel) != 0)) {
        // Example: end, begin and move of finger 7 fed in one frame. The end applies, the begin is
        // a second edge and waits, and the move, though no edge, waits with it; otherwise it would
        // reach the touch that has just ended.
        blocked.insert(channel);
        return false;
    }
    if (isEdge) {
        changed.insert(channel);
    }
    switch (fed.Kind) {
        case FedKind::KeyPress:
        case FedKind::KeyRelease:
            _keys[fed.Code].RawHeld = fed.Kind == FedKind::KeyPress;
            break;
        case FedKind::PointerPress:
        case FedKind::PointerRelease:
            _pointerButton.RawHeld = fed.Kind == FedKind::PointerPress;
            break;
        default:
            // Only the four touch kinds get here, as the axis, pointer move and gyro kinds have
            // already returned.
            ApplyTouch(fed, isEdge);
            break;
    }
    return true;
}

void Input::ApplyTouch(const Fed& fed, bool isEdge) {
    auto found = std::find_if(_touches.begin(), _touches.end(),
                              [&](const Touch& t) { return t.FingerId == fed.Code; });
    const char* call = fed.Kind == FedKind::TouchBegin  ? "BeginTouch"
                       : fed.Kind == FedKind::TouchMove ? "MoveTouch"
                       : fed.Kind == FedKind::TouchEnd  ? "EndTouch"
                                                        : "CancelTouch";
    if (fed.Kind == FedKind::TouchBegin) {
        if (!isEdge) {
            _device.GetLog().Warning("Input: {} of finger {}, which is already down; ignored", call,
                                     fed.Code);
            return;
        }
        // Cannot duplicate a finger id: a begin is an edge only when the finger is not down, and
        // one that follows an end in the same frame waits until that touch has been erased.
        _touches.push_back(Touch{fed.Code, fed.Position, Vector2(0.0f), TouchPhase::Began});
        return;
    }
    if (found == _touches.end() || IsOver(found->Phase)) {
        _device.GetLog().Warning("Input: {} of finger {}, which is not down; ignored", call,
                                 fed.Code);
        return;
    }
    if (fed.Kind == FedKind::TouchMove) {
        found->Position = fed.Position;
    } else {
        // The touch is only marked here, not removed, so that this frame's readers can see how it
        // finished.
        found->Phase = fed.Kind == FedKind::TouchEnd ? TouchPhase::Ended : TouchPhase::Cancelled;
    }
}

}  // namespace vellumbra::engine
