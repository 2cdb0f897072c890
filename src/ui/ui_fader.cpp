/*
 * Runs panel fades as tweens on the opacity group's value. Each fade first sets its starting
 * opacity directly, then starts a tween that reads and writes the group through a handle. Input is
 * switched on as soon as a fade-in begins but off only when a fade-out completes, and that
 * completion checks the fade-in counter and latest tween to leave a reopened panel usable.
 * SwitchScreens chains the two fades of different panels by delay.
 */
#include "ui/ui_fader.hpp"

namespace vellumbra {

void UIFader::OnCreate() {
    _myCanvas = Object().GetComponent<engine::OpacityGroup>();
}

void UIFader::OnStart() {
    _myCanvas = Object().GetComponent<engine::OpacityGroup>();
}

engine::OpacityGroup* UIFader::FindCanvas() {
    if (!_myCanvas) {
        _myCanvas = Object().GetComponent<engine::OpacityGroup>();
    }
    // The flag limits the warning to one per fader, however often fades are requested.
    if (!_myCanvas && !_warnedNoCanvas) {
        _warnedNoCanvas = true;
        GetDevice().GetLog().Warning("UIFader on \"{}\" has no opacity group; its fades do nothing",
                                     Object().Name());
    }
    return _myCanvas.Get();
}

bool UIFader::IsFadingInSince(std::uint64_t fadeInsBefore) {
    // If a fade-out began at count 2 and a FadeIn raised it to 3, the counts differ and the
    // running tween decides. With equal counts, a fade-in still running is older than the fade-out
    // and does not count.
    return _fadeInCount != fadeInsBefore &&
           GetDevice().Service<engine::Tweens>().IsRunning(_latestFadeIn);
}

void UIFader::FadeIn(float time, float delay) {
    engine::OpacityGroup* canvas = FindCanvas();
    if (canvas == nullptr) {
        return;
    }
    canvas->Opacity = 0.0f;
    // Input is taken from here on, even during the delay while the panel is still transparent.
    canvas->Interactable = true;
    canvas->BlocksInput = true;
    engine::Handle<engine::OpacityGroup> group = _myCanvas;
    ++_fadeInCount;
    _latestFadeIn = GetDevice()
                        .Service<engine::Tweens>()
                        .Value([group] { return group->Opacity; },
                               [group](float value) { group->Opacity = value; }, 1.0f, time)
                        .SetDelay(delay)
                        .SetEase(_fadeInEase)
                        .Owner(engine::Handle<engine::Component>(group));
}

void UIFader::FadeIn() {
    FadeIn(_defaultTime, 0.0f);
}

void UIFader::FadeOut(float time, float delay) {
    engine::OpacityGroup* canvas = FindCanvas();
    if (canvas == nullptr) {
        return;
    }
    // The fade starts from opaque whatever the opacity was, so closing a half-shown panel first
    // jumps to 1.
    canvas->Opacity = 1.0f;
    engine::Handle<engine::OpacityGroup> group = _myCanvas;
    engine::Handle<UIFader> self(this);
    // Copied now, because the member may have grown by the time the completion runs.
    const std::uint64_t fadeInsBefore = _fadeInCount;
    GetDevice()
        .Service<engine::Tweens>()
        .Value([group] { return group->Opacity; }, [group](float value) { group->Opacity = value; },
               0.0f, time)
        .SetDelay(delay)
        .SetEase(_fadeOutEase)
        .OnComplete([self, fadeInsBefore] {
            // A panel closed and reopened within the fade-out would otherwise
            // end shown but dead; a reopening that already ended left the
            // panel to this fade, which wrote last.
            if (self && !self->IsFadingInSince(fadeInsBefore)) {
                self->DeactivateCanvas();
            }
        })
        .Owner(engine::Handle<engine::Component>(group));
}

void UIFader::FadeOut() {
    FadeOut(_defaultTime, 0.0f);
}

void UIFader::DeactivateCanvas() {
    engine::OpacityGroup* canvas = FindCanvas();
    if (canvas == nullptr) {
        return;
    }
    canvas->Interactable = false;
    canvas->BlocksInput = false;
}

void SwitchScreens(const engine::Handle<UIFader>& currentScreen,
                   const engine::Handle<UIFader>& nextScreen, float time) {
    if (currentScreen) {
        currentScreen->FadeOut(time, 0.0f);
    }
    if (nextScreen) {
        nextScreen->Object().SetActive(true);
        // Activation may run hooks that remove the fader.
        if (nextScreen) {
            // The delay equals the other panel's fade: at 0.3 seconds this one starts to appear at
            // 0.3 and is full at 0.6.
            nextScreen->FadeIn(time, time);
        }
    }
}

}  // namespace vellumbra
