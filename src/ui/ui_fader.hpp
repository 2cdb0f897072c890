#pragma once

#include <cstdint>

#include "platform/engine.hpp"
#include "platform/tween.hpp"

namespace vellumbra {

// Fades the panel it sits on in and out through the panel's opacity group
// (on the same object). Fades run on scaled game time and go on while the
// panel is hidden. Fades never stop one another: while several overlap each
// writes the opacity as it runs, and the one that ends last decides it.
class UIFader : public engine::Component {
public:
    // Scene settings: the easing curves of the two fades.
    engine::Ease _fadeInEase = engine::Ease::Linear;
    engine::Ease _fadeOutEase = engine::Ease::Linear;

    // Makes the panel transparent, interactable and blocking input at once,
    // then after `delay` seconds animates the opacity to 1 over `time` seconds,
    // from whatever opacity the panel has when the delay ends.
    void FadeIn(float time, float delay);
    // FadeIn(0.3, 0).
    void FadeIn();
    // Makes the panel opaque at once, then after `delay` seconds animates the
    // opacity to 0 over `time` seconds; when that animation completes the
    // panel stops taking and blocking input, unless a FadeIn begun after this
    // fade-out is still running (the panel was reopened and will end shown).
    // The panel stays active.
    void FadeOut(float time, float delay);
    // FadeOut(0.3, 0).
    void FadeOut();
    // Makes the panel non-interactable and lets input pass through it.
    void DeactivateCanvas();

    // The panel's opacity group; empty when the object has none.
    engine::Handle<engine::OpacityGroup> Canvas() const { return _myCanvas; }

protected:
    void OnCreate() override;
    void OnStart() override;

private:
    static constexpr float _defaultTime = 0.3f;

    // The group, looked up again when it is missing (the fader may be asked to
    // fade before its object was ever active); warns once when there is none.
    engine::OpacityGroup* FindCanvas();
    // Whether a FadeIn begun after the first `fadeInsBefore` is still running.
    bool IsFadingInSince(std::uint64_t fadeInsBefore);

    engine::Handle<engine::OpacityGroup> _myCanvas;
    bool _warnedNoCanvas = false;
    // The latest FadeIn's tween and how many FadeIns have begun: a fade-out
    // remembers the count it began at, so its completion can tell a reopening
    // that still runs from one that ended before it.
    engine::TweenId _latestFadeIn;
    std::uint64_t _fadeInCount = 0;
};

// Cross-fades between two panels: `currentScreen` fades out over `time` at
// once, `nextScreen`'s object is activated and it fades in over `time` after a
// delay of `time`, so the next panel appears only once the current one has
// vanished. An empty handle on either side skips that side.
void SwitchScreens(const engine::Handle<UIFader>& currentScreen,
                   const engine::Handle<UIFader>& nextScreen, float time);

}  // namespace vellumbra
