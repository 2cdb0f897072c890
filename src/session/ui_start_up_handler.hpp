#pragma once

#include "platform/engine.hpp"

namespace vellumbra {

// On the lobby's screen container, whose children are the screens in order.
// When created it shows the start screen (the child at position 1) and the
// connecting screen (the last child) and hides the others after the first;
// with `_onlyLoadingScreen` it only shows the connecting screen and leaves the
// other children as the scene has them.
class UIStartUpHandler : public engine::Component {
public:
    // Scene setting.
    bool _onlyLoadingScreen = false;

    // Deactivates every child of the container except the first.
    void ResetScreens();

    // Found when created; empty when the container has no such child.
    engine::Handle<engine::SceneObject> ConnectingScreen() const { return _connectingScreen; }
    engine::Handle<engine::SceneObject> StartScreen() const { return _startScreen; }

protected:
    void OnCreate() override;

private:
    engine::Handle<engine::SceneObject> _connectingScreen;
    engine::Handle<engine::SceneObject> _startScreen;
};

}  // namespace vellumbra
