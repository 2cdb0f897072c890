#include "vellumbra/engine/routine.hpp"

#include <algorithm>
#include <cassert>

#include "vellumbra/engine/clock.hpp"
#include "vellumbra/engine/component.hpp"
#include "vellumbra/engine/log.hpp"

namespace vellumbra::engine {

namespace {
constexpr double TIME_TOLERANCE = 1e-9;
}

std::coroutine_handle<> RoutinePromise::FinalAwaiter::await_suspend(Coroutine self) noexcept {
    RoutinePromise& promise = self.promise();
    // A stopped routine (or one ended by an exception) never returns to the
    // routine that awaited it.
    if (promise.Continuation && !promise.State->Stopped) {
        // Back to the routine that awaited this one; the child's frame is freed
        // by the Routine object the parent holds.
        promise.State->Leaf = promise.Continuation;
        return promise.Continuation;
    }
    promise.State->Done = true;
    return std::noop_coroutine();
}

std::coroutine_handle<> RoutineChildAwaiter::await_suspend(RoutinePromise::Coroutine parent) noexcept {
    RoutinePromise& child = Child._coroutine.promise();
    child.State = parent.promise().State;
    child.Continuation = parent;
    child.State->Leaf = Child._coroutine;
    return Child._coroutine;
}

void RoutinePromise::unhandled_exception() {
    // An exception must not cross the frame loop: the routine ends here and the
    // failure goes to the developer log.
    std::string what = "unknown exception";
    try {
        throw;
    } catch (const std::exception& error) {
        what = error.what();
    } catch (...) {
    }
    if (State != nullptr) {
        State->Stopped = true;
        State->Scheduler->_log.Error("Routine ended by an exception: " + what);
    }
}

std::suspend_always RoutinePromise::await_transform(WaitSeconds wait) {
    State->Scheduler->SetWait(*State, WaitKind::Seconds);
    State->Until = State->Scheduler->_clock.Time() + wait.Seconds;
    return {};
}

std::suspend_always RoutinePromise::await_transform(WaitRealSeconds wait) {
    State->Scheduler->SetWait(*State, WaitKind::RealSeconds);
    State->Until = State->Scheduler->_clock.RealTimeSinceStartup() + wait.Seconds;
    return {};
}

std::suspend_always RoutinePromise::await_transform(NextFrame) {
    State->Scheduler->SetWait(*State, WaitKind::NextFrame);
    return {};
}

std::suspend_always RoutinePromise::await_transform(WaitUntil wait) {
    State->Scheduler->SetWait(*State, WaitKind::Until);
    State->Condition = std::move(wait.Condition);
    return {};
}

std::suspend_always RoutinePromise::await_transform(EndOfFrame) {
    State->Scheduler->SetWait(*State, WaitKind::EndOfFrame);
    return {};
}

RoutineScheduler::~RoutineScheduler() { Clear(); }

void RoutineScheduler::SetWait(RoutineState& state, WaitKind kind) {
    state.Kind = kind;
    state.Condition = nullptr;
    // Every wait but the end of the frame lasts at least until the next frame,
    // so a zero-second wait never resumes in the frame that began it.
    state.ReadyFrame = _clock.FrameCount() + (kind == WaitKind::EndOfFrame ? 0 : 1);
}

RoutineHandle RoutineScheduler::Start(Component& owner, Routine routine) {
    if (!routine._coroutine || owner.IsRemoved()) {
        return {};
    }
    auto state = std::make_unique<RoutineState>();
    state->Id = _nextId++;
    state->Owner = &owner;
    state->OwnerEpoch = owner._routineEpoch;
    state->Scheduler = this;
    state->Leaf = routine._coroutine;
    routine._coroutine.promise().State = state.get();
    state->Top = std::move(routine);

    RoutineState& started = *state;
    _byId.emplace(started.Id, &started);
    _routines.push_back(std::move(state));
    Resume(started);
    if (started.Done || started.Stopped) {
        return {};
    }
    return RoutineHandle{started.Id};
}

void RoutineScheduler::Stop(RoutineHandle routine) {
    auto found = _byId.find(routine.Id);
    if (found != _byId.end()) {
        found->second->Stopped = true;
    }
}

bool RoutineScheduler::IsLive(const RoutineState& state) const {
    return !state.Done && !state.Stopped && !state.Owner->_removed &&
           state.Owner->_routineEpoch == state.OwnerEpoch;
}

bool RoutineScheduler::IsRunning(RoutineHandle routine) const {
    auto found = _byId.find(routine.Id);
    return found != _byId.end() && IsLive(*found->second);
}

std::size_t RoutineScheduler::ActiveCount() const {
    return static_cast<std::size_t>(std::count_if(_routines.begin(), _routines.end(),
                                                  [this](const auto& state) { return IsLive(*state); }));
}

void RoutineScheduler::Resume(RoutineState& state) {
    state.Kind = WaitKind::None;
    state.Leaf.resume();
}

void RoutineScheduler::ResumeFrame() {
    const std::uint64_t frame = _clock.FrameCount();
    // Routines started while this loop runs have already run to their first
    // wait and are due next frame at the earliest, so the loop stops at the
    // count it began with.
    const std::size_t count = _routines.size();
    bool anyEnded = false;
    for (std::size_t i = 0; i < count; ++i) {
        RoutineState& state = *_routines[i];
        if (!IsLive(state)) {
            anyEnded = true;
            continue;
        }
        if (state.Kind == WaitKind::EndOfFrame || frame < state.ReadyFrame) {
            continue;
        }
        bool due = false;
        switch (state.Kind) {
            // The tolerance absorbs rounding in the clock's running sums, so that
            // ten frames of 0.1 s end a one-second wait.
            case WaitKind::Seconds:
                due = _clock.Time() + TIME_TOLERANCE >= state.Until;
                break;
            case WaitKind::RealSeconds:
                due = _clock.RealTimeSinceStartup() + TIME_TOLERANCE >= state.Until;
                break;
            case WaitKind::NextFrame:
                due = true;
                break;
            case WaitKind::Until:
                due = !state.Condition || state.Condition();
                break;
            case WaitKind::EndOfFrame:
            case WaitKind::None:
                break;
        }
        // The condition may have removed the owner.
        if (due && IsLive(state)) {
            Resume(state);
        }
        anyEnded = anyEnded || !IsLive(state);
    }
    // Routines ended from outside (a stop, a deactivation) are collected at
    // the latest in the next pass.
    if (anyEnded) {
        Collect();
    }
}

void RoutineScheduler::ResumeEndOfFrame() {
    const std::size_t count = _routines.size();
    for (std::size_t i = 0; i < count; ++i) {
        RoutineState& state = *_routines[i];
        if (IsLive(state) && state.Kind == WaitKind::EndOfFrame &&
            _clock.FrameCount() >= state.ReadyFrame) {
            Resume(state);
        }
    }
}

void RoutineScheduler::Collect() {
    auto ended = [this](const std::unique_ptr<RoutineState>& state) { return !IsLive(*state); };
    if (std::none_of(_routines.begin(), _routines.end(), ended)) {
        return;
    }
    std::vector<std::unique_ptr<RoutineState>> finished;
    auto split = std::stable_partition(_routines.begin(), _routines.end(),
                                       [&](const auto& state) { return !ended(state); });
    std::move(split, _routines.end(), std::back_inserter(finished));
    _routines.erase(split, _routines.end());
    for (auto& state : finished) {
        _byId.erase(state->Id);
    }
    // Frames are destroyed after the bookkeeping, since a frame's locals may
    // stop or start routines from their destructors.
    finished.clear();
}

void RoutineScheduler::Clear() {
    for (auto& state : _routines) {
        state->Stopped = true;
    }
    _byId.clear();
    auto routines = std::move(_routines);
    _routines.clear();
    routines.clear();
}

}  // namespace vellumbra::engine
