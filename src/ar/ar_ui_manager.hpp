#pragma once

#include "platform/engine.hpp"
#include "platform/xr.hpp"

namespace vellumbra {

class UIFader;

// The placement hints of AR mode: a find-a-plane hint and a tap-to-place hint,
// each a panel with a fader. Showing one fades it in and fades the other out
// if it was showing.
class ARHintAnimator : public engine::Component {
public:
    enum class Hint { None, FindPlane, TapToPlace };

    // Scene settings.
    engine::Handle<UIFader> _findPlaneHint;
    engine::Handle<UIFader> _tapToPlaceHint;

    void ShowFindPlaneHint();
    void ShowTapToPlaceHint();
    // Fades out the hint showing, if any.
    void FadeOutHint();

    Hint CurrentHint() const { return _current; }

private:
    void Show(Hint hint);
    engine::Handle<UIFader> FaderOf(Hint hint) const;

    Hint _current = Hint::None;
};

// Plays the placement hints in AR mode: find a plane until the plane tracker
// has seen one, then tap to place, and fades them out once the room is placed.
// Sits beside the hint animator.
class ARUIManager : public engine::Component {
public:
    // Scene setting: the camera rig, whose plane tracker is looked up.
    engine::Handle<engine::SceneObject> _sessionOrigin;

    // Subscribed to ARModeChanged.
    void PlayARUI();
    // Subscribed to the touch placer's OnPlacedObject.
    void FadeOutARUI();

protected:
    void OnCreate() override;
    void OnEnable() override;
    void OnUpdate() override;
    void OnDestroy() override;

private:
    engine::Handle<ARHintAnimator> _animationManager;
    engine::Handle<xr::ArPlaneTracker> _planeManager;
    bool _isPlaneDetected = false;
};

}  // namespace vellumbra
