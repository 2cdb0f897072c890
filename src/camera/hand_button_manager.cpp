/*
 * Short and long presses are told apart by a timer that runs only while the button is held:
 * StartLongPress starts it, OnUpdate adds the frame time and opens the panel past the limit, and
 * StopLongPress toggles the gesture if the limit was not reached, then clears the press state.
 * Every change of the raised flag ends in SetButtonAction, which sets the tint and passes the pose
 * to the local player. Choosing an option runs its mode method and also closes the panel.
 */
#include "camera/hand_button_manager.hpp"

#include "players/player_handler.hpp"
#include "session/experience_manager.hpp"

namespace vellumbra {

void HandButtonManager::OnStart() {
    _isLongPressActive = false;
    _hasLongPressFired = false;
    _timer = 0.0f;
    if (_mainImage) {
        _mainImage->Picture = _handSprite;
    }
    Tint(_baseColor);
    _buttonState = ButtonState::hand;

    // Both click actions hold a handle rather than a bare pointer and test it at the click, so a
    // click after this component is gone does nothing.
    engine::Handle<HandButtonManager> self(this);
    auto bind = [self](const engine::Handle<engine::Button>& button,
                       void (HandButtonManager::*choose)()) {
        if (!button) {
            return;
        }
        button->AddClickAction(
            [self, choose] {
                if (self) {
                    (self.Get()->*choose)();
                }
            },
            self.Get());
        button->AddClickAction(
            [self] {
                if (self) {
                    self->ClosePanel();
                }
            },
            self.Get());
    };
    bind(_handButton, &HandButtonManager::HandMode);
    bind(_thumbButton, &HandButtonManager::ThumbMode);
}

void HandButtonManager::OnUpdate() {
    if (!_isLongPressActive) {
        return;
    }
    _timer += static_cast<float>(GetDevice().GetClock().DeltaTime());
    if (!_hasLongPressFired && _timer > _longPressTime) {
        _hasLongPressFired = true;
        GetDevice().GetLog().Info(LONG_PRESS_LOG);
        OpenPanel();
    }
}

void HandButtonManager::StartLongPress() {
    _isLongPressActive = true;
}

void HandButtonManager::StopLongPress() {
    // With the default limit of 1.5 s, a release at 0.4 s toggles the gesture, while one at 2 s
    // finds the panel already opened by OnUpdate and leaves the gesture down. The timer must be
    // read before it is cleared below, or a long press would count as short too.
    if (_timer < _longPressTime) {
        _isButtonActive = !_isButtonActive;
        SetButtonAction();
    }
    _timer = 0.0f;
    _isLongPressActive = false;
    _hasLongPressFired = false;
}

void HandButtonManager::ButtonActiveToggle() {
    _isButtonActive = !_isButtonActive;
    SetButtonAction();
}

void HandButtonManager::SetButtonAction() {
    Tint(_isButtonActive ? _activeColor : _baseColor);
    engine::Handle<ExperienceManager> session = ExperienceManager::Instance(GetDevice());
    engine::Handle<PlayerHandler> player =
        session ? session->LocalPlayer() : engine::Handle<PlayerHandler>();
    if (!player) {
        return;
    }
    player->ShowHand(_isButtonActive ? static_cast<int>(_buttonState) : -1);
}

void HandButtonManager::HandMode() {
    if (_mainImage) {
        _mainImage->Picture = _handSprite;
    }
    // Choosing a gesture only selects it: it stays lowered until the next short press raises it
    // with the new pose.
    _isButtonActive = false;
    _buttonState = ButtonState::hand;
    SetButtonAction();
}

void HandButtonManager::ThumbMode() {
    if (_mainImage) {
        _mainImage->Picture = _thumbSprite;
    }
    _isButtonActive = false;
    _buttonState = ButtonState::thumb;
    SetButtonAction();
}

void HandButtonManager::OpenPanel() {
    SlidePanelTo(_openPos);
    _isButtonActive = false;
    SetButtonAction();
}

void HandButtonManager::ClosePanel() {
    SlidePanelTo(_closePos);
    _isButtonActive = false;
    SetButtonAction();
}

void HandButtonManager::SlidePanelTo(float height) {
    if (!_buttonOptionPanel) {
        return;
    }
    engine::Tweens& tweens = GetDevice().Service<engine::Tweens>();
    // A new slide takes over from one still running.
    tweens.Cancel(_slide);
    engine::Handle<engine::RectElement> element =
        _buttonOptionPanel->GetComponent<engine::RectElement>();
    if (!element) {
        _slide = tweens
                     .MoveAxisTo(_buttonOptionPanel, engine::Tweens::Axis::Y, height,
                                 PANEL_SLIDE_SECONDS)
                     .SetEase(engine::Tweens::DEFAULT_MOVE_EASE);
        return;
    }
    // A UI panel slides by its element's position, in interface units from
    // its anchor, so that both heights hold at any window size.
    _slide = tweens
                 .Value([element] { return element ? element->Position.y : 0.0f; },
                        [element](float y) {
                            // The slide runs over many frames, so the element is tested at each
                            // step in case it is destroyed before the slide ends.
                            if (element) {
                                element->Position.y = y;
                            }
                        },
                        height, PANEL_SLIDE_SECONDS)
                 .SetEase(engine::Tweens::DEFAULT_MOVE_EASE)
                 .Owner(_buttonOptionPanel);
}

void HandButtonManager::Tint(const engine::Vector4& color) {
    if (_mainImage) {
        _mainImage->Color = color;
    }
}

}  // namespace vellumbra
