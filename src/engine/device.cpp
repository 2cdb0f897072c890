/*
 * Owns the services, world and scenes of one device and drives them frame by frame. StepFrame
 * fixes the order in which hooks, component updates and routines run, and the other step methods
 * only repeat it. Removals and pending scene changes wait for the end of the frame.
 */
#include "vellumbra/engine/device.hpp"

#include <cmath>

#include "vellumbra/engine/files.hpp"

namespace vellumbra::engine {

namespace {
constexpr const char* SETTINGS_FILE = "settings.json";
}

Device::Device(DeviceProfile profile)
    : _profile(std::move(profile)),
      _dataFolder(_profile.DataFolder.empty() ? DefaultDataFolder() : _profile.DataFolder),
      _targetFrameRate(_profile.TargetFrameRate),
      _log(_profile.Name, _profile.LogToConsole, _profile.ConsoleLogLevel),
      _clock(_profile.ClockMode),
      _random(_profile.Seed) {
    _settings = std::make_unique<Settings>(_dataFolder / SETTINGS_FILE, _log);
    for (auto& hooks : _phaseHooks) {
        hooks = std::make_unique<Event<>>();
    }
    // Made before the scene loader and the template registry, which are both given a reference to
    // it; the destructor resets them in the opposite order.
    _world = std::make_unique<World>(*this, _clock, _log);
    _scenes = std::make_unique<SceneLoader>(*_world, _log);
    _templates = std::make_unique<TemplateRegistry>(*_world, _log);
}

Device::~Device() {
    // Components' destroy hooks may still use the device's services, so the
    // objects go first, while everything else is alive.
    _world->DestroyAll();
    _world->Routines().Clear();
    // Taken from the back, so a service goes before those listed ahead of it.
    while (!_services.empty()) {
        _services.pop_back();
    }
    _serviceIndex.clear();
    _templates.reset();
    _scenes.reset();
    _world.reset();
    _states.clear();
}

SubscriptionId Device::AddPhaseHook(FramePhase phase, std::function<void()> hook) {
    return _phaseHooks[static_cast<int>(phase)]->Subscribe(std::move(hook));
}

void Device::RemovePhaseHook(FramePhase phase, SubscriptionId hook) {
    _phaseHooks[static_cast<int>(phase)]->Unsubscribe(hook);
}

void Device::RunPhase(FramePhase phase) { _phaseHooks[static_cast<int>(phase)]->Raise(); }

void Device::StepFrame(double seconds) {
    _inFrame = true;
    _scenes->SetInFrame(true);

    _clock.BeginFrame(seconds);
    RunPhase(FramePhase::Input);

    // Before delivery, so that a notification arriving in a component's first
    // frame finds it started.
    _world->RunStarts();

    RunPhase(FramePhase::Deliver);

    // Runs until fixed time has caught up with scaled time, so a frame may take no step, one or
    // several; at a time scale of 0 it takes none.
    while (_clock.TakeFixedStep()) {
        _world->RunFixedUpdates();
        RunPhase(FramePhase::PhysicsStep);
    }

    _world->RunUpdates();
    _world->Routines().ResumeFrame();
    RunPhase(FramePhase::AfterUpdate);

    RunPhase(FramePhase::Write);

    RunPhase(FramePhase::Draw);
    _world->Routines().ResumeEndOfFrame();
    // Comes after the draw hooks and end-of-frame routines, the last code of the frame that may
    // still use removed objects.
    _world->FlushRemovals();

    _inFrame = false;
    _scenes->SetInFrame(false);
    // Applied once the frame is marked as over, so a scene change does not happen in the middle of
    // the updates.
    _scenes->ApplyPending();
}

void Device::StepFrames(int count, double seconds) {
    for (int i = 0; i < count; ++i) {
        StepFrame(seconds);
    }
}

void Device::StepSeconds(double seconds, double frameSeconds) {
    // Unscaled, so that a time scale of 0 cannot make this loop forever.
    const double end = _clock.UnscaledTime() + seconds - 1e-9;
    while (_clock.UnscaledTime() < end) {
        StepFrame(frameSeconds);
    }
}

}  // namespace vellumbra::engine
