/*
 * Simulates the life of an AR session: availability check, software install, start-up and
 * tracking, with deadlines on the real-time clock. A hook in the input phase calls Advance, which
 * steps from state to state while something is due. Enabled sessions and install requests set this
 * going from the None state. A configuration with forced states bypasses the normal steps and
 * plays a timed list of states instead. Each install request shares a result slot with the device,
 * which fills it in when the outcome is known.
 */
#include "vellumbra/xr/ar_device.hpp"

#include <algorithm>

#include "vellumbra/xr/ar_session.hpp"

namespace vellumbra::xr {

namespace {

// The same tolerance the routine scheduler uses, so that a state due at the
// moment a real-time wait ends has changed when that routine resumes.
constexpr double TIME_TOLERANCE = 1e-9;
// A frame can end several timed steps at once (a stall, or a test stepping
// one long frame); each step ends a state, so a handful covers every chain.
constexpr int MAX_STEPS_PER_FRAME = 16;

// A deadline counts as reached a hair early: for 2.0, a clock at 1.9999999995 already passes.
bool IsDue(double now, double at) {
    return now + TIME_TOLERANCE >= at;
}

ArInstallResult ResultOf(ArInstallBehaviour behaviour) {
    switch (behaviour) {
        case ArInstallBehaviour::Succeeds:
            return ArInstallResult::Installed;
        case ArInstallBehaviour::Fails:
            return ArInstallResult::Failed;
        case ArInstallBehaviour::Refused:
            return ArInstallResult::Refused;
    }
    return ArInstallResult::Failed;
}

}  // namespace

std::string_view ArSessionStateName(ArSessionState state) {
    switch (state) {
        case ArSessionState::None:
            return "None";
        case ArSessionState::Unsupported:
            return "Unsupported";
        case ArSessionState::CheckingAvailability:
            return "CheckingAvailability";
        case ArSessionState::NeedsInstall:
            return "NeedsInstall";
        case ArSessionState::Installing:
            return "Installing";
        case ArSessionState::Ready:
            return "Ready";
        case ArSessionState::SessionInitializing:
            return "SessionInitializing";
        case ArSessionState::SessionTracking:
            return "SessionTracking";
    }
    return "Unknown";
}

ArDeviceConfig ArDeviceConfig::CapablePhone(bool softwareInstalled) {
    ArDeviceConfig config;
    config.IsCapable = true;
    config.IsSoftwareInstalled = softwareInstalled;
    return config;
}

bool ArInstallRequest::IsDone() const {
    // A request without shared state counts as done, so a wait on it ends at once, although Result
    // still reads None.
    return !_shared || _shared->Result != ArInstallResult::None;
}

ArInstallResult ArInstallRequest::Result() const {
    return _shared ? _shared->Result : ArInstallResult::None;
}

engine::WaitUntil ArInstallRequest::UntilDone() const {
    // The lambda copies the shared pointer and not this, so the wait stays valid after the request
    // object is gone.
    return engine::WaitUntil{
        [shared = _shared] { return !shared || shared->Result != ArInstallResult::None; }};
}

ArDevice::ArDevice(engine::Device& device) : _device(device) {
    _hook = _device.AddPhaseHook(engine::FramePhase::Input, [this] { Advance(); });
}

ArDevice::~ArDevice() {
    // The hook's lambda holds a bare this, so the hook must not outlive the object.
    _device.RemovePhaseHook(engine::FramePhase::Input, _hook);
}

void ArDevice::Configure(ArDeviceConfig config) {
    _config = std::move(config);
    // AdvanceForced walks this list from the front and stops at the first entry not yet due, so
    // the times must rise. Entries with equal times keep their given order, and the last of them
    // wins.
    std::stable_sort(
        _config.ForcedStates.begin(), _config.ForcedStates.end(),
        [](const ArForcedState& a, const ArForcedState& b) { return a.AtSeconds < b.AtSeconds; });
    _state = ArSessionState::None;
    _softwareInstalled = _config.IsSoftwareInstalled;
    _isForced = false;
    // This stops a running install but keeps its requests, which the next check or install to
    // finish will answer.
    _install.IsRunning = false;
    // Whoever was waiting on the old configuration waits on the new one.
    if (HasSessions() || !_install.Requests.empty()) {
        BeginCheck(Now());
    }
}

std::size_t ArDevice::EnabledSessionCount() const {
    // Dead handles can stay in the list until SessionDisabled sweeps them out, so the size of the
    // list is not the answer.
    return static_cast<std::size_t>(std::count_if(
        _sessions.begin(), _sessions.end(), [](const auto& session) { return session.IsAlive(); }));
}

ArInstallRequest ArDevice::RequestInstall() {
    auto shared = std::make_shared<ArInstallRequest::Shared>();
    const double now = Now();
    // The forced list does not answer requests, so the install runs on its own timer here. A
    // request made while it runs shares the deadline already set.
    if (_isForced) {
        _install.Requests.push_back(shared);
        if (!_install.IsRunning) {
            _install.IsRunning = true;
            _install.EndsAt = now + _config.InstallSeconds;
        }
        return ArInstallRequest(shared);
    }
    switch (_state) {
        case ArSessionState::None:
            // The request must be queued before the check begins, because a forced check starts
            // the install timer only if a request is waiting.
            _install.Requests.push_back(shared);
            BeginCheck(now);
            break;
        case ArSessionState::CheckingAvailability:
        case ArSessionState::Installing:
            _install.Requests.push_back(shared);
            break;
        case ArSessionState::NeedsInstall:
            _install.Requests.push_back(shared);
            // A refused install leaves the state at NeedsInstall while its timer runs. Without
            // this test, each further request would push the deadline back.
            if (!_install.IsRunning) {
                BeginInstall(now);
            }
            break;
        case ArSessionState::Unsupported:
            shared->Result = ArInstallResult::Unsupported;
            break;
        case ArSessionState::Ready:
        case ArSessionState::SessionInitializing:
        case ArSessionState::SessionTracking:
            shared->Result = ArInstallResult::Installed;
            break;
    }
    return ArInstallRequest(shared);
}

void ArDevice::SessionEnabled(ArSession& session) {
    // Read before the new session is added, because only the first live session starts the check
    // or the start-up delay.
    const bool first = !HasSessions();
    _sessions.emplace_back(&session);
    if (_isForced || !first) {
        return;
    }
    const double now = Now();
    if (_state == ArSessionState::None) {
        BeginCheck(now);
    } else if (_state == ArSessionState::Ready) {
        // Ready may have been entered long ago with no session, so the delay starts afresh. With a
        // delay of 0.5, a session enabled at 10 s becomes due at 10.5 s, even if Ready began at 3
        // s.
        _stateEndsAt = now + _config.SessionStartSeconds;
    }
}

void ArDevice::SessionDisabled(ArSession& session) {
    std::erase_if(_sessions,
                  [&](const auto& entry) { return !entry.IsAlive() || entry.Is(&session); });
    if (_isForced || HasSessions()) {
        return;
    }
    if (_state == ArSessionState::SessionInitializing ||
        _state == ArSessionState::SessionTracking) {
        // Enter sets a new start deadline, but AdvanceOnce does not leave Ready until a session is
        // enabled again.
        Enter(ArSessionState::Ready, Now());
    }
}

void ArDevice::Advance() {
    // The time is read once for all steps of the frame. Each new deadline counts from this time
    // and not from the deadline that just passed, so a further step follows in the same frame only
    // if its duration is about zero.
    const double now = Now();
    for (int step = 0; step < MAX_STEPS_PER_FRAME && AdvanceOnce(now); ++step) {
    }
}

bool ArDevice::AdvanceOnce(double now) {
    if (_isForced) {
        return AdvanceForced(now);
    }
    // The install timer is tested apart from the states, since neither Installing nor NeedsInstall
    // has a deadline in _stateEndsAt.
    if (_install.IsRunning && IsDue(now, _install.EndsAt)) {
        const ArInstallResult result = ResultOf(_config.InstallBehaviour);
        if (result == ArInstallResult::Installed) {
            _softwareInstalled = true;
            Enter(ArSessionState::Ready, now);
        } else {
            Enter(ArSessionState::NeedsInstall, now);
        }
        // Requests are answered after the state has changed, so that a result and the state agree.
        FinishInstall(result);
        return true;
    }
    switch (_state) {
        case ArSessionState::CheckingAvailability:
            if (IsDue(now, _stateEndsAt)) {
                EndCheck(now);
                return true;
            }
            break;
        case ArSessionState::Ready:
            if (HasSessions() && IsDue(now, _stateEndsAt)) {
                Enter(ArSessionState::SessionInitializing, now);
                return true;
            }
            break;
        case ArSessionState::SessionInitializing:
            if (IsDue(now, _stateEndsAt)) {
                Enter(ArSessionState::SessionTracking, now);
                return true;
            }
            break;
        default:
            break;
    }
    return false;
}

bool ArDevice::AdvanceForced(double now) {
    const auto& steps = _config.ForcedStates;
    // Due entries are applied in one go and only the last remains visible: with entries at 1 s and
    // 2 s, a first look at 3 s shows just the second.
    while (_forcedNext < steps.size() && IsDue(now, _forcedSince + steps[_forcedNext].AtSeconds)) {
        _state = steps[_forcedNext].State;
        ++_forcedNext;
    }
    if (_install.IsRunning && IsDue(now, _install.EndsAt)) {
        FinishInstall(ResultOf(_config.InstallBehaviour));
    }
    // The loop above has used up whatever was due, so Advance has no reason to call again in this
    // frame.
    return false;
}

void ArDevice::BeginCheck(double now) {
    if (_config.ForcedStates.empty()) {
        Enter(ArSessionState::CheckingAvailability, now);
        return;
    }
    _isForced = true;
    _forcedSince = now;
    _forcedNext = 0;
    _state = ArSessionState::CheckingAvailability;
    // Run at once, so that an entry at 0 seconds replaces CheckingAvailability before the caller
    // can read the state.
    AdvanceForced(now);
    // Requests made before the check began wait InstallSeconds from now on.
    if (!_install.Requests.empty() && !_install.IsRunning) {
        _install.IsRunning = true;
        _install.EndsAt = now + _config.InstallSeconds;
    }
}

void ArDevice::EndCheck(double now) {
    if (!_config.IsCapable) {
        Enter(ArSessionState::Unsupported, now);
        FinishInstall(ArInstallResult::Unsupported);
        return;
    }
    if (_softwareInstalled) {
        Enter(ArSessionState::Ready, now);
        FinishInstall(ArInstallResult::Installed);
        return;
    }
    Enter(ArSessionState::NeedsInstall, now);
    // With no request waiting, an install still starts if a live, active session has AttemptUpdate
    // set.
    const bool sessionAsks = std::any_of(_sessions.begin(), _sessions.end(), [](const auto& s) {
        return s.IsAlive() && s->IsActiveAndEnabled() && s->AttemptUpdate;
    });
    if (!_install.Requests.empty() || sessionAsks) {
        BeginInstall(now);
    }
}

void ArDevice::BeginInstall(double now) {
    _install.IsRunning = true;
    _install.EndsAt = now + _config.InstallSeconds;
    // A refused install never shows as Installing; the state stays as it is until the timer ends
    // and AdvanceOnce reports the refusal.
    if (_config.InstallBehaviour != ArInstallBehaviour::Refused) {
        Enter(ArSessionState::Installing, now);
    }
}

void ArDevice::FinishInstall(ArInstallResult result) {
    _install.IsRunning = false;
    for (const auto& request : _install.Requests) {
        // The callers' requests point at the same slots, so they keep the result after the list
        // here is cleared.
        request->Result = result;
    }
    _install.Requests.clear();
}

void ArDevice::Enter(ArSessionState state, double now) {
    _state = state;
    switch (state) {
        case ArSessionState::CheckingAvailability:
            _stateEndsAt = now + _config.AvailabilityCheckSeconds;
            break;
        case ArSessionState::Ready:
            _stateEndsAt = now + _config.SessionStartSeconds;
            break;
        case ArSessionState::SessionInitializing:
            _stateEndsAt = now + _config.TrackingStartSeconds;
            break;
        default:
            // AdvanceOnce does not read the deadline in these states, so the zero does not make
            // them end at once.
            _stateEndsAt = 0.0;
            break;
    }
}

bool ArDevice::HasSessions() const {
    return EnabledSessionCount() > 0;
}

double ArDevice::Now() const {
    return _device.GetClock().RealTimeSinceStartup();
}

}  // namespace vellumbra::xr
