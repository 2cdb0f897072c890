#pragma once

#include <memory>

#include "platform/engine.hpp"

namespace vellumbra {

// A two-picture button: each click flips its state and shows `_sprite1` for
// state 0 and `_sprite2` for state 1. It starts in state 0.
class ButtonToggleHandler : public engine::Component {
public:
    // Scene settings. `_imageChildIndex` picks the picture element to switch:
    // -1 the one on this object, otherwise the one on the child with that index.
    int _imageChildIndex = -1;
    bool _isEnabledAtStart = true;
    std::shared_ptr<const engine::Image> _sprite1;
    std::shared_ptr<const engine::Image> _sprite2;

    // Flips the state and shows its picture.
    void ToggleSprite();
    int CurrentState() const { return _currentState; }

protected:
    // Finds the picture and the button, shows `_sprite1`, makes the button
    // interactable exactly when `_isEnabledAtStart`, and adds ToggleSprite as
    // its run-time click action.
    void OnStart() override;

private:
    void ShowState();

    engine::Handle<engine::ImageElement> _myImage;
    engine::Handle<engine::Button> _myButton;
    int _currentState = 0;
};

}  // namespace vellumbra
