#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "vellumbra/engine/device.hpp"
#include "vellumbra/engine/handle.hpp"
#include "vellumbra/engine/routine.hpp"

namespace vellumbra::xr {

class ArSession;

// What the device's AR tracking reports. The availability check starts when
// the first AR session is enabled; a running session moves from Ready through
// SessionInitializing to SessionTracking.
enum class ArSessionState {
    None,                  // no check has started, or the service reports nothing
    Unsupported,           // the device cannot run AR
    CheckingAvailability,  // the availability check is running
    NeedsInstall,          // capable, but the AR software is missing
    Installing,            // an install request is running
    Ready,                 // available, no session running
    SessionInitializing,   // a session runs and looks for its first tracking
    SessionTracking,       // a session runs and tracks
};

// The state's name as written in code ("SessionTracking"), for log lines and
// test messages.
std::string_view ArSessionStateName(ArSessionState state);

// What an install request does when it runs on a capable device.
enum class ArInstallBehaviour {
    Succeeds,  // Installing for InstallSeconds, then Ready
    Fails,     // Installing for InstallSeconds, then NeedsInstall again
    Refused,   // the user declines: stays NeedsInstall, answered after InstallSeconds
};

// The outcome of an install request.
enum class ArInstallResult {
    None,         // not finished yet
    Installed,    // the software is installed (also when it already was)
    Failed,       // the install ran and failed; the state is NeedsInstall
    Refused,      // the user declined; the state is NeedsInstall
    Unsupported,  // the device cannot run AR, so nothing was installed
};

// One step of a forced state sequence: `State` is reported from `AtSeconds`
// real seconds after the availability check began.
struct ArForcedState {
    ArSessionState State = ArSessionState::None;
    double AtSeconds = 0.0;
};

// How the simulated AR hardware and software of one device behave. All times
// are real (unscaled) seconds on the device's clock.
struct ArDeviceConfig {
    bool IsCapable = false;
    bool IsSoftwareInstalled = false;
    double AvailabilityCheckSeconds = 0.2;
    ArInstallBehaviour InstallBehaviour = ArInstallBehaviour::Succeeds;
    double InstallSeconds = 2.0;
    // While a session is enabled: Ready to SessionInitializing, then
    // SessionInitializing to SessionTracking.
    double SessionStartSeconds = 0.2;
    double TrackingStartSeconds = 1.0;
    // When not empty, replaces the simulation: from the moment the check would
    // begin, the state follows these steps (in order of AtSeconds) and nothing
    // else changes it; sessions are ignored, and install requests are answered
    // after InstallSeconds by InstallBehaviour without touching the state.
    std::vector<ArForcedState> ForcedStates;

    // A phone whose AR software is installed and works.
    static ArDeviceConfig CapablePhone(bool softwareInstalled = true);
};

// A waitable answer to ArDevice::RequestInstall. Copies share one request;
// it stays readable after the device is gone.
class ArInstallRequest {
public:
    // An empty request counts as done, with no result.
    ArInstallRequest() = default;

    bool IsDone() const;
    ArInstallResult Result() const;
    // For a routine: co_await request.UntilDone();
    engine::WaitUntil UntilDone() const;

private:
    friend class ArDevice;
    struct Shared {
        ArInstallResult Result = ArInstallResult::None;
    };
    explicit ArInstallRequest(std::shared_ptr<Shared> shared) : _shared(std::move(shared)) {}

    std::shared_ptr<Shared> _shared;
};

// The AR tracking hardware and software of one device (a device service:
// device.Service<ArDevice>()). It starts as a desktop: not capable. States
// advance at the start of each frame, on the device's real time, so a routine
// reads the state of the frame it resumes in.
class ArDevice {
public:
    explicit ArDevice(engine::Device& device);
    ~ArDevice();
    ArDevice(const ArDevice&) = delete;
    ArDevice& operator=(const ArDevice&) = delete;

    // Replaces the configuration and returns the device to state None, as if
    // it had just been switched on. Call it before enabling any session.
    void Configure(ArDeviceConfig config);
    const ArDeviceConfig& Config() const { return _config; }

    ArSessionState State() const { return _state; }
    std::size_t EnabledSessionCount() const;

    // Asks for the AR software to be installed. The answer comes later, except
    // when the state already tells (Unsupported, or installed: done at once).
    // A request made before the availability check ended waits for it (and
    // starts it if no session did); one made while Installing joins that
    // install.
    ArInstallRequest RequestInstall();

private:
    friend class ArSession;
    struct Install {
        std::vector<std::shared_ptr<ArInstallRequest::Shared>> Requests;
        double EndsAt = 0.0;
        bool IsRunning = false;
    };

    void SessionEnabled(ArSession& session);
    void SessionDisabled(ArSession& session);
    void Advance();
    bool AdvanceOnce(double now);
    bool AdvanceForced(double now);
    void BeginCheck(double now);
    void EndCheck(double now);
    void BeginInstall(double now);
    void FinishInstall(ArInstallResult result);
    void Enter(ArSessionState state, double now);
    bool HasSessions() const;
    double Now() const;

    engine::Device& _device;
    engine::SubscriptionId _hook;
    ArDeviceConfig _config;
    ArSessionState _state = ArSessionState::None;
    bool _softwareInstalled = false;
    double _stateEndsAt = 0.0;  // for the timed states
    bool _isForced = false;
    double _forcedSince = 0.0;
    std::size_t _forcedNext = 0;
    Install _install;
    std::vector<engine::Handle<ArSession>> _sessions;
};

}  // namespace vellumbra::xr
