#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vellumbra::engine {

class Clock;
class Component;
class Log;
struct RoutineState;

// Waits a routine can co_await. Every wait, even of zero seconds, resumes at
// the earliest in the next frame's routine step, except EndOfFrame, which
// resumes at the end of the current frame.
struct WaitSeconds {
    double Seconds;  // scaled game time
};
struct WaitRealSeconds {
    double Seconds;  // unscaled real time
};
struct NextFrame {};
struct WaitUntil {
    std::function<bool()> Condition;  // checked once per frame from the next frame on
};
struct EndOfFrame {};

class Routine;
struct RoutineChildAwaiter;

struct RoutinePromise {
    using Coroutine = std::coroutine_handle<RoutinePromise>;

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        std::coroutine_handle<> await_suspend(Coroutine self) noexcept;
        void await_resume() noexcept {}
    };

    RoutineState* State = nullptr;
    std::coroutine_handle<> Continuation;  // the routine that awaits this one

    Routine get_return_object();
    std::suspend_always initial_suspend() noexcept { return {}; }
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception();

    std::suspend_always await_transform(WaitSeconds wait);
    std::suspend_always await_transform(WaitRealSeconds wait);
    std::suspend_always await_transform(NextFrame wait);
    std::suspend_always await_transform(WaitUntil wait);
    std::suspend_always await_transform(EndOfFrame wait);
    RoutineChildAwaiter await_transform(Routine&& child);
};

// A timed routine: a C++20 coroutine that co_awaits the waits above or another
// Routine (which then runs to completion first). Start it with
// Component::StartRoutine; a Routine that is never started does nothing.
class [[nodiscard]] Routine {
public:
    using promise_type = RoutinePromise;
    using Coroutine = RoutinePromise::Coroutine;

    Routine() = default;
    Routine(Routine&& other) noexcept : _coroutine(std::exchange(other._coroutine, {})) {}
    Routine& operator=(Routine&& other) noexcept {
        if (this != &other) {
            Reset();
            _coroutine = std::exchange(other._coroutine, {});
        }
        return *this;
    }
    ~Routine() { Reset(); }

private:
    friend struct RoutinePromise;
    friend struct RoutineChildAwaiter;
    friend class RoutineScheduler;

    explicit Routine(Coroutine coroutine) : _coroutine(coroutine) {}
    void Reset() {
        if (_coroutine) {
            _coroutine.destroy();
            _coroutine = {};
        }
    }

    Coroutine _coroutine;
};

struct RoutineChildAwaiter {
    Routine Child;
    bool await_ready() const noexcept { return !Child._coroutine || Child._coroutine.done(); }
    std::coroutine_handle<> await_suspend(RoutinePromise::Coroutine parent) noexcept;
    void await_resume() noexcept {}
};

inline Routine RoutinePromise::get_return_object() { return Routine(Coroutine::from_promise(*this)); }
inline RoutineChildAwaiter RoutinePromise::await_transform(Routine&& child) {
    return RoutineChildAwaiter{std::move(child)};
}

// Names a started routine so that it can be stopped. Empty when the routine
// ended during its start.
struct RoutineHandle {
    std::uint64_t Id = 0;
    explicit operator bool() const { return Id != 0; }
    friend bool operator==(RoutineHandle, RoutineHandle) = default;
};

enum class WaitKind { None, Seconds, RealSeconds, NextFrame, Until, EndOfFrame };

struct RoutineState {
    std::uint64_t Id = 0;
    Component* Owner = nullptr;
    std::uint32_t OwnerEpoch = 0;
    Routine Top;                        // owns the outermost coroutine frame
    std::coroutine_handle<> Leaf;       // the innermost coroutine, resumed next
    WaitKind Kind = WaitKind::None;
    double Until = 0.0;
    std::uint64_t ReadyFrame = 0;
    std::function<bool()> Condition;
    bool Done = false;
    bool Stopped = false;
    class RoutineScheduler* Scheduler = nullptr;
};

// Runs the routines of one world, in the order they were started. Time and
// frame numbers come from the device's clock.
class RoutineScheduler {
public:
    RoutineScheduler(const Clock& clock, Log& log) : _clock(clock), _log(log) {}
    ~RoutineScheduler();

    RoutineHandle Start(Component& owner, Routine routine);
    void Stop(RoutineHandle routine);
    // Resumes every routine whose wait is over (all but end-of-frame waits).
    void ResumeFrame();
    // Resumes the routines waiting for the end of the current frame.
    void ResumeEndOfFrame();
    // Destroys the frames of routines that ended or whose owner is being freed;
    // called where no routine is running.
    void Collect();
    // Ends every routine at once without resuming it (device teardown).
    void Clear();

    std::size_t ActiveCount() const;
    bool IsRunning(RoutineHandle routine) const;

private:
    friend struct RoutinePromise;

    void Resume(RoutineState& state);
    bool IsLive(const RoutineState& state) const;
    void SetWait(RoutineState& state, WaitKind kind);

    const Clock& _clock;
    Log& _log;
    std::vector<std::unique_ptr<RoutineState>> _routines;
    std::unordered_map<std::uint64_t, RoutineState*> _byId;
    std::uint64_t _nextId = 1;
};

}  // namespace vellumbra::engine
