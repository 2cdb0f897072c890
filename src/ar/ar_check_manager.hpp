#pragma once

#include <cstdint>
#include <string_view>

#include "platform/engine.hpp"
#include "platform/xr.hpp"

namespace vellumbra {

// Finds out once per device whether it can show the room in AR: asks for the
// microphone and then the camera permission, runs an AR session just long
// enough to read the AR service's availability and publishes the outcome in
// the device's class-level state. The first manager created claims
// Instance(); a later one asks for missing permissions, starts no check and
// removes itself at the end of the frame.
class ARCheckManager : public engine::Component {
public:
    // The check's outcome, stored as a 32-bit integer; its names go into usage
    // records as text.
    enum class ARState : std::int32_t {
        supported = 0,    // the AR service is installed and ready, or runs a session
        unsupported = 1,  // not capable, or the service reports no state
        pc = 2,           // the development editor or a desktop build
        checking = 3,     // no result yet, or the service was still checking
        install = 4,      // capable, but the AR software is missing or installing
    };

    // Real seconds the check lets a session it had to create run before it
    // reads the service's state.
    static constexpr double SESSION_WAIT_SECONDS = 0.5;
    static constexpr const char* SESSION_OBJECT_NAME = "AR Session";

    // Where the device keeps the check's result; it outlives every scene.
    struct Shared {
        engine::Handle<ARCheckManager> Instance;
        ARState ARStatus = ARState::checking;
        // Set once a result is published; never cleared.
        bool IsARChecked = false;
        // Raised, immediately, when a result is published; subscribers read
        // ARStatus. A subscriber made after that hears nothing, so it tests
        // IsARChecked itself.
        engine::Event<> OnARChecked;
    };
    static engine::Handle<ARCheckManager> Instance(engine::Device& device) {
        return device.State<Shared>().Instance;
    }
    static ARState ARStatus(engine::Device& device) { return device.State<Shared>().ARStatus; }
    static bool IsARChecked(engine::Device& device) { return device.State<Shared>().IsARChecked; }
    static engine::Event<>& OnARChecked(engine::Device& device) {
        return device.State<Shared>().OnARChecked;
    }

    // Scene setting: the object carrying the session used for the check. When
    // empty the check creates one; either way it is destroyed when the result
    // is published.
    engine::Handle<engine::SceneObject> _arSessionObj;

    // Issues the AR service's install request and lets it run to completion;
    // nothing follows. For controls in the scene.
    void InstallARCore();

protected:
    void OnCreate() override;
    void OnDestroy() override;

private:
    engine::Routine CheckAvailability();
    void SetARCheckResult();
};

// The state's name as written in usage records: "supported", "unsupported",
// "pc", "checking", "install"; "unknown" for a value outside the enumeration.
std::string_view ARStateName(ARCheckManager::ARState state);

// The install request of the AR service as a routine: it issues the request
// and ends when the request is done. Run it with a component's StartRoutine.
engine::Routine InstallARCoreApp(engine::Device& device);

}  // namespace vellumbra
