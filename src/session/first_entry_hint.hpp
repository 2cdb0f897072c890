#pragma once

#include "platform/engine.hpp"

namespace vellumbra {

// The hint of the first room entry in PC mode: once the onboarding screen is
// out of the way, TEXT goes to the room's notices for SECONDS and fades. It
// shows once per run of the app, however often the room is entered.
class FirstEntryHint : public engine::Component {
public:
    static constexpr const char* TEXT = "Arrows or WASD to walk, Alt for mouse look, F1 for help";
    static constexpr double SECONDS = 6.0;

    struct Shared {
        bool IsShown = false;
    };

    // Scene settings: the onboarding screen the hint waits for.
    engine::Handle<engine::SceneObject> _onboarding;

protected:
    void OnUpdate() override;
};

}  // namespace vellumbra
