#pragma once

#include <string>

#include "platform/engine.hpp"

namespace vellumbra {

// The help overlay's keys page: every frame its label says what the keys and
// the mouse do in the device's current view mode (the lobby's own keys while
// no view mode has been chosen), so that it never tells of a control the user
// does not have.
class KeyHelpPage : public engine::Component {
public:
    // The view mode "none", for the lobby.
    static constexpr int LOBBY = -1;

    // Scene settings.
    engine::Handle<engine::Label> _text;

    // The page's text for a view mode (ARModeManager's modes, or LOBBY).
    static std::string KeysText(int viewMode);

protected:
    void OnUpdate() override;
};

}  // namespace vellumbra
