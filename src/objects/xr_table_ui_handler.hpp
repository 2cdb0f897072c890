#pragma once

#include "platform/engine.hpp"

namespace vellumbra {

class UIFader;

// A button that fades a room-action panel in and out: the panel starts faded
// out once the button is first active, and each press alternates.
class XRTableUIHandler : public engine::Component {
public:
    // Scene data: the panel the button shows and hides.
    engine::Handle<UIFader> _roomActionCanvas;

    bool IsCanvasActive() const { return _isCanvasActive; }
    // The button's click action.
    void ToggleCanvas();

protected:
    void OnCreate() override;
    void OnStart() override;

private:
    engine::Handle<engine::Button> _myButton;
    bool _isCanvasActive = false;
};

}  // namespace vellumbra
