#pragma once

#include <memory>

#include "platform/engine.hpp"
#include "platform/tween.hpp"

namespace vellumbra {

// The room's HAND button: a short press raises or lowers the chosen gesture on
// the local avatar for every peer; a press held longer than `_longPressTime`
// slides out the option panel, where the user picks the raised hand or the
// thumbs-up. The main picture shows the choice, its tint whether it is raised.
// Nothing is stored between visits and nothing is sent at start.
class HandButtonManager : public engine::Component {
public:
    // The chosen gesture; the value is the index of the avatar's hand pose.
    enum class ButtonState { hand = 0, thumb = 1 };

    static constexpr float PANEL_SLIDE_SECONDS = 0.5f;
    static constexpr const char* LONG_PRESS_LOG = "Long Press triggered";

    // Scene settings. The main button's press and release call StartLongPress
    // and StopLongPress.
    engine::Handle<engine::Button> _mainButton;
    engine::Handle<engine::ImageElement> _mainImage;
    engine::Handle<engine::Button> _handButton;
    engine::Handle<engine::Button> _thumbButton;
    std::shared_ptr<const engine::Image> _handSprite;
    std::shared_ptr<const engine::Image> _thumbSprite;
    // The main picture's tint with the gesture down, and raised.
    engine::Vector4 _baseColor{1.0f};
    engine::Vector4 _activeColor{1.0f};
    engine::Handle<engine::SceneObject> _buttonOptionPanel;
    // The panel's height when open and when closed: for a panel in the
    // interface its element's position (interface units from its anchor), for
    // one outside it its world height.
    float _openPos = 0.0f;
    float _closePos = 0.0f;
    // Seconds of game time a press must last to count as long.
    float _longPressTime = 1.5f;

    void StartLongPress();
    void StopLongPress();
    void ButtonActiveToggle();
    // Tints the main picture after the raised state and sends it through the
    // local player (-1 when lowered); before the player exists only the tint.
    void SetButtonAction();
    void HandMode();
    void ThumbMode();
    // Slide the panel in 0.5 s, then lower the gesture.
    void OpenPanel();
    void ClosePanel();

    bool IsButtonActive() const { return _isButtonActive; }
    ButtonState State() const { return _buttonState; }
    bool IsLongPressActive() const { return _isLongPressActive; }
    float HeldSeconds() const { return _timer; }

protected:
    void OnStart() override;
    void OnUpdate() override;

private:
    void SlidePanelTo(float height);
    void Tint(const engine::Vector4& color);

    bool _isButtonActive = false;
    ButtonState _buttonState = ButtonState::hand;
    bool _isLongPressActive = false;
    // The panel opens once per press, however long it is held.
    bool _hasLongPressFired = false;
    float _timer = 0.0f;
    engine::TweenId _slide;
};

}  // namespace vellumbra
