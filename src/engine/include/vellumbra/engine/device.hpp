#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "vellumbra/engine/assets.hpp"
#include "vellumbra/engine/clock.hpp"
#include "vellumbra/engine/event.hpp"
#include "vellumbra/engine/layers.hpp"
#include "vellumbra/engine/log.hpp"
#include "vellumbra/engine/random.hpp"
#include "vellumbra/engine/scene_loader.hpp"
#include "vellumbra/engine/settings.hpp"
#include "vellumbra/engine/templates.hpp"
#include "vellumbra/engine/world.hpp"

namespace vellumbra::engine {

// What a device is and how it runs: the answers to the platform questions the
// features ask, and where its state lives.
struct DeviceProfile {
    std::string Name = "device";       // names the developer log
    std::filesystem::path DataFolder;  // empty: DefaultDataFolder()
    Clock::Mode ClockMode = Clock::Mode::FixedStep;
    std::uint64_t Seed = 0;            // seeds the device's Random
    bool IsDesktopBuild = true;
    bool IsDevelopmentEditor = false;
    bool IsAndroid = false;
    std::string DeviceModel = "desktop";
    int TargetFrameRate = 60;
    bool LogToConsole = true;
    LogLevel ConsoleLogLevel = LogLevel::Info;  // the least level the console shows
};

// Steps of a frame at which services plug in their work; see the frame order
// in Device::StepFrame.
enum class FramePhase {
    Input,        // take the input of this frame
    Deliver,      // the room service delivers incoming messages
    PhysicsStep,  // once per physics step, after the per-step hooks: simulate, triggers
    AfterUpdate,  // after per-frame hooks and routines: tweens
    Write,        // the room service writes state streams and flushes
    Draw,         // the app draws
};

// One device: everything that is process-wide for a user of the system (the
// local user's record, single instances, class-level events, stored settings,
// clock, input) lives in one Device, so a test process can run several side by
// side. Components reach it through their scene object.
class Device {
public:
    explicit Device(DeviceProfile profile = {});
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    const DeviceProfile& Profile() const { return _profile; }
    bool IsDesktopBuild() const { return _profile.IsDesktopBuild; }
    bool IsDevelopmentEditor() const { return _profile.IsDevelopmentEditor; }
    bool IsAndroid() const { return _profile.IsAndroid; }
    const std::string& DeviceModel() const { return _profile.DeviceModel; }
    int TargetFrameRate() const { return _targetFrameRate; }
    void SetTargetFrameRate(int framesPerSecond) { _targetFrameRate = framesPerSecond; }
    const std::filesystem::path& DataFolder() const { return _dataFolder; }

    Log& GetLog() { return _log; }
    Clock& GetClock() { return _clock; }
    Random& GetRandom() { return _random; }
    LayerTable& Layers() { return _layers; }
    AssetRegistry& Assets() { return _assets; }
    Settings& GetSettings() { return *_settings; }
    World& GetWorld() { return *_world; }
    SceneLoader& Scenes() { return *_scenes; }
    TemplateRegistry& Templates() { return *_templates; }

    // Class-level state of type T for this device, made on first use and kept
    // for the device's life (single instances, static-style events, records
    // such as the local user's). T must be default-constructible.
    template <class T>
    T& State();

    // A service of the device (physics, input, tweens, the room client...),
    // made on first use as T(Device&) and kept until the device goes. Services
    // are destroyed after every scene object, newest first, so components may
    // use them in their destroy hooks. A service plugs into the frame with
    // AddPhaseHook.
    template <class T>
    T& Service();
    template <class T>
    bool HasService() const {
        return _serviceIndex.count(std::type_index(typeid(T))) != 0;
    }

    SubscriptionId AddPhaseHook(FramePhase phase, std::function<void()> hook);
    void RemovePhaseHook(FramePhase phase, SubscriptionId hook);

    // Runs one frame, in this order:
    //  1. advance the clock; Input hooks;
    //  2. start hooks of components not started yet;
    //  3. Deliver hooks;
    //  4. each physics step that is due: per-step hooks, then PhysicsStep hooks;
    //  5. per-frame hooks; routines whose wait is over; AfterUpdate hooks;
    //  6. Write hooks;
    //  7. Draw hooks; end-of-frame routines; deferred removals; a requested
    //     scene load.
    // `seconds` is the frame's duration in fixed-step mode and ignored in
    // real-time mode, where the wall time since the previous frame counts.
    void StepFrame(double seconds = 1.0 / 60.0);
    void StepFrames(int count, double seconds = 1.0 / 60.0);
    // Steps frames of `frameSeconds` until `seconds` of unscaled time have passed.
    void StepSeconds(double seconds, double frameSeconds = 1.0 / 60.0);
    bool IsInFrame() const { return _inFrame; }

private:
    void RunPhase(FramePhase phase);

    DeviceProfile _profile;
    std::filesystem::path _dataFolder;
    int _targetFrameRate;
    Log _log;
    Clock _clock;
    Random _random;
    LayerTable _layers;
    AssetRegistry _assets;
    std::unique_ptr<Settings> _settings;
    std::unordered_map<std::type_index, std::shared_ptr<void>> _states;
    std::vector<std::shared_ptr<void>> _services;  // creation order
    std::unordered_map<std::type_index, void*> _serviceIndex;
    std::unique_ptr<Event<>> _phaseHooks[6];
    std::unique_ptr<World> _world;
    std::unique_ptr<SceneLoader> _scenes;
    std::unique_ptr<TemplateRegistry> _templates;
    bool _inFrame = false;
};

template <class T>
T& Device::State() {
    auto found = _states.find(std::type_index(typeid(T)));
    if (found == _states.end()) {
        found = _states.emplace(std::type_index(typeid(T)), std::make_shared<T>()).first;
    }
    return *static_cast<T*>(found->second.get());
}

template <class T>
T& Device::Service() {
    auto found = _serviceIndex.find(std::type_index(typeid(T)));
    if (found != _serviceIndex.end()) {
        return *static_cast<T*>(found->second);
    }
    auto service = std::make_shared<T>(*this);
    T& created = *service;
    _services.push_back(std::move(service));
    _serviceIndex.emplace(std::type_index(typeid(T)), &created);
    return created;
}

}  // namespace vellumbra::engine
