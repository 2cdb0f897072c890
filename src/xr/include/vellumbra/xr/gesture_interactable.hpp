#pragma once

#include <string>
#include <vector>

#include "vellumbra/engine/component.hpp"
#include "vellumbra/engine/event.hpp"
#include "vellumbra/engine/handle.hpp"
#include "vellumbra/engine/math.hpp"
#include "vellumbra/engine/scene_object.hpp"
#include "vellumbra/xr/ar_tracking.hpp"

namespace vellumbra::xr {

enum class GestureKind {
    None,
    Tap,   // down and up again within a short time and a small movement
    Drag,  // a touch that moved further than a tap may, until it lifts
};

// One finger's gesture (or the pointer's, on a desktop), as a GestureInteractor
// hands it to the components it drives. Positions are screen pixels with the
// origin at the lower left. A gesture is passed by reference for the length of
// one call; copy what you keep.
struct Gesture {
    static constexpr int POINTER_FINGER = -1;

    GestureKind Kind = GestureKind::None;
    int FingerId = 0;  // the touch's finger, or POINTER_FINGER
    engine::Vector2 StartPosition{0.0f};
    engine::Vector2 Position{0.0f};
    // Movement since the previous call for this gesture; for the first
    // continue call of a drag, the movement since the finger went down.
    engine::Vector2 Delta{0.0f};
    // The object under the finger when it went down, or none.
    engine::Handle<engine::SceneObject> TargetObject;
    // Set when the gesture ends without completing: a tap that moved too far,
    // was held too long or whose touch was cancelled; a drag whose touch was
    // cancelled or whose interactor was switched off.
    bool IsCancelled = false;
    double StartTime = 0.0;  // the device's real seconds when the finger went down

    // True when the target is `object` or lies below it.
    bool TargetsObjectOrChild(const engine::SceneObject& object) const;
};

// A component that a GestureInteractor drives with gestures of one kind. For
// each gesture that concerns it, the interactor asks CanStartManipulation once
// when the gesture begins; a component that agrees takes part and gets
// OnStartManipulation, OnContinueManipulation while a drag moves, and exactly
// one OnEndManipulation when the gesture ends, completed or cancelled.
class GestureInteractable : public engine::Component {
public:
    virtual GestureKind HandledKind() const = 0;
    // Whether the gesture concerns this component at all, before it is asked:
    // every tap concerns every tap component; a drag concerns the components
    // on its target object or above it.
    virtual bool IsConcernedBy(const Gesture& gesture) const;
    // The question asked when a gesture begins; subclasses add their rules
    // (not over the interface, not while the room is locked). The base agrees.
    virtual bool CanStartManipulation(const Gesture& gesture);

    virtual void OnStartManipulation(const Gesture& gesture);
    virtual void OnContinueManipulation(const Gesture& gesture);
    // The end-of-manipulation step: once per gesture this component took part in.
    virtual void OnEndManipulation(const Gesture& gesture);

    // Between OnStartManipulation and OnEndManipulation of a gesture.
    bool IsManipulating() const { return _isManipulating; }

private:
    friend class GestureInteractor;
    bool _isManipulating = false;
};

// Places content on a detected plane when a tap ends: an AR ray cast from the
// tap's start position, and the nearest hit inside an outline, if any, goes to
// OnPlacementHit. Cancelled taps place nothing.
class PlacementInteractable : public GestureInteractable {
public:
    // The template made at the hit's pose by the default OnPlacementHit; empty
    // to make nothing.
    std::string PlacementTemplate;
    // Raised (immediately) with this component and the object it made.
    engine::Event<PlacementInteractable&, engine::SceneObject&> ObjectPlaced;

    GestureKind HandledKind() const override { return GestureKind::Tap; }
    void OnEndManipulation(const Gesture& gesture) override;

protected:
    // The tap's nearest hit. The default makes PlacementTemplate there and
    // raises ObjectPlaced.
    virtual void OnPlacementHit(const Gesture& gesture, const ArRaycastHit& hit);
    // AR ray cast through a screen pixel from the main camera, nearest first.
    std::vector<ArRaycastHit> RaycastPlanes(engine::Vector2 screenPoint) const;
};

// Selected by a completed tap on its object (or below it), deselected by a
// completed tap anywhere else, and when it is switched off.
class SelectionInteractable : public GestureInteractable {
public:
    GestureKind HandledKind() const override { return GestureKind::Tap; }
    void OnEndManipulation(const Gesture& gesture) override;

    bool IsSelected() const { return _isSelected; }
    // Changes the selection; the hooks run only on a change.
    void SetSelected(bool selected);

protected:
    virtual void OnSelected() {}
    virtual void OnDeselected() {}
    void OnDisable() override;

private:
    bool _isSelected = false;
};

// Turns its object about the object's own up axis while a drag that started on
// it moves: -DegreesPerPixel per pixel of horizontal movement, so a drag to the
// right turns it counter-clockwise seen from above.
class RotationInteractable : public GestureInteractable {
public:
    float DegreesPerPixel = 0.25f;

    GestureKind HandledKind() const override { return GestureKind::Drag; }
    void OnContinueManipulation(const Gesture& gesture) override;
};

// Moves its object while a drag that started on it moves. The object is held
// where the finger took it: its origin keeps the screen offset from the finger
// that it had when the drag began, so an object taken by its top neither leaps
// nor looks for a surface far behind it. The held point goes to the nearest of
// the detected planes and the level the object stood on when the drag began
// (a horizontal plane at its height), along the camera's ray through it: the
// object slides along its level and steps onto a surface that stands in the
// way. Where neither is met in front of the camera within MaxDistance it stays.
class TranslationInteractable : public GestureInteractable {
public:
    // Metres from the camera beyond which the object is not taken along its
    // level: a ray that grazes the level would fling it into the distance.
    float MaxDistance = 10.0f;

    GestureKind HandledKind() const override { return GestureKind::Drag; }
    void OnStartManipulation(const Gesture& gesture) override;
    void OnContinueManipulation(const Gesture& gesture) override;

private:
    engine::Vector2 _grabOffset{0.0f};  // the origin's screen point minus the finger's start
    float _level = 0.0f;                // the object's height when the drag began
};

}  // namespace vellumbra::xr
