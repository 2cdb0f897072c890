#pragma once

#include <vector>

#include "platform/engine.hpp"

namespace vellumbra {

// Shows its objects only in the view modes it is set for: at its first
// activation and at every view-mode change it activates every object of
// `_gameObjects` when the current mode's flag is set, and deactivates them
// otherwise (also for a mode not yet settled, or without a mode manager).
// Put it on an object that stays active, not on one of those it switches.
class XRObjectHandler : public engine::Component {
public:
    // Scene settings.
    std::vector<engine::Handle<engine::SceneObject>> _gameObjects;
    bool _isActiveInAR = false;
    bool _isActiveInScreen = false;
    bool _isActiveInPC = false;

    // Subscribed to ARModeChanged; reads the current view mode.
    void CheckObjectStatus();
    // Activates (true) or deactivates every object of `_gameObjects`; objects
    // that are gone are skipped.
    void SetGameobjects(bool status);

protected:
    void OnCreate() override;
    void OnStart() override;
    void OnDestroy() override;
};

}  // namespace vellumbra
