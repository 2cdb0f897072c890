/*
 * Follows one finger or the pointer at a time and turns it into tap and drag steps for the
 * interactables in the world. OnUpdate drives Begin, Move and End. A gesture starts as a tap,
 * which is cancelled if it moves too far or lasts too long, and moving too far then starts a drag.
 * BeginKind collects the interactables that accept the kind in _taking, and EndKind empties that
 * list and sends them their end step.
 */
#include "vellumbra/xr/gesture_interactor.hpp"

#include <limits>

#include "vellumbra/engine/device.hpp"
#include "vellumbra/engine/input/input.hpp"
#include "vellumbra/engine/physics/physics_world.hpp"
#include "vellumbra/engine/render/camera.hpp"
#include "vellumbra/engine/world.hpp"

namespace vellumbra::xr {

void GestureInteractor::OnUpdate() {
    const engine::Input& input = GetDevice().Service<engine::Input>();
    if (!_isActive) {
        // The pointer is asked only when there are no touches. Only a first touch that has just
        // begun starts a gesture, so a finger already resting there is not picked up midway.
        if (input.TouchCount() > 0) {
            const engine::Touch& touch = input.GetTouch(0);
            if (touch.Phase == engine::TouchPhase::Began) {
                Begin(touch.FingerId, touch.Position);
            }
        } else if (input.GetPointerButtonDown()) {
            Begin(Gesture::POINTER_FINGER, input.PointerPosition());
        }
        return;
    }
    if (_gesture.FingerId == Gesture::POINTER_FINGER) {
        // Moved before the button is tested, so the position at release still counts towards the
        // tap limit and the drag.
        Move(input.PointerPosition());
        if (!input.GetPointerButton()) {
            End(false);
        }
        return;
    }
    for (const engine::Touch& touch : input.Touches()) {
        if (touch.FingerId != _gesture.FingerId) {
            continue;
        }
        if (touch.Phase == engine::TouchPhase::Cancelled) {
            // No Move comes first, so the interactables get the last position from before the
            // cancellation.
            End(true);
            return;
        }
        Move(touch.Position);
        if (touch.Phase == engine::TouchPhase::Ended) {
            End(false);
        }
        return;
    }
    // The finger went away without an end we saw (the interactor was off).
    End(true);
}

void GestureInteractor::OnDisable() {
    if (_isActive) {
        // Gives interactables in the middle of a manipulation their end step, marked as cancelled.
        End(true);
    }
}

// The target is looked up once, here, and stays the same even if the finger later leaves it. The
// fields are filled in before BeginKind, which passes the gesture to the interactables.
void GestureInteractor::Begin(int fingerId, engine::Vector2 position) {
    _gesture = Gesture{};
    _gesture.FingerId = fingerId;
    _gesture.StartPosition = position;
    _gesture.Position = position;
    _gesture.TargetObject = TargetAt(position);
    _gesture.StartTime = GetDevice().GetClock().RealTimeSinceStartup();
    _isActive = true;
    BeginKind(GestureKind::Tap);
}

void GestureInteractor::Move(engine::Vector2 position) {
    const engine::Vector2 delta = position - _gesture.Position;
    _gesture.Position = position;
    _gesture.Delta = delta;
    const double held = GetDevice().GetClock().RealTimeSinceStartup() - _gesture.StartTime;
    const bool movedTooFar = glm::length(position - _gesture.StartPosition) > TapMaxMovementPixels;
    // With limits of 10 pixels and 0.5 seconds, a finger held still for 0.6 seconds loses its tap
    // and has kind None. It starts a drag in the first frame that finds it more than 10 pixels
    // from its start.
    if (_gesture.Kind == GestureKind::Tap && (movedTooFar || held > TapMaxSeconds)) {
        EndKind(true);
    }
    if (_gesture.Kind == GestureKind::None && movedTooFar) {
        BeginKind(GestureKind::Drag);
        // The first step of a drag carries everything since the finger went
        // down, so that what follows the drag is measured from its start.
        _gesture.Delta = position - _gesture.StartPosition;
    }
    // A resting finger sends no continue steps.
    if (_gesture.Kind == GestureKind::Drag && _gesture.Delta != engine::Vector2(0.0f)) {
        const auto taking = _taking;
        for (const auto& interactable : taking) {
            // Tested again just before each call, since an earlier step may have destroyed this
            // interactable or ended the gesture.
            if (interactable && interactable->_isManipulating) {
                interactable->OnContinueManipulation(_gesture);
            }
        }
    }
}

void GestureInteractor::End(bool cancelled) {
    // The kind is None when a tap has timed out and no drag has followed; nobody is then waiting
    // for an end step.
    if (_gesture.Kind != GestureKind::None) {
        EndKind(cancelled);
    }
    _isActive = false;
    _gesture = Gesture{};
}

// The takers are chosen once per kind, and the choice is complete before the first start step
// runs, so a start step cannot affect who is chosen.
void GestureInteractor::BeginKind(GestureKind kind) {
    _gesture.Kind = kind;
    _gesture.IsCancelled = false;
    _taking.clear();
    for (const auto& interactable :
         GetWorld().FindComponents<GestureInteractable>(engine::Inactive::Skip)) {
        if (interactable->HandledKind() == kind && interactable->IsConcernedBy(_gesture) &&
            interactable->CanStartManipulation(_gesture)) {
            _taking.push_back(interactable);
        }
    }
    const auto taking = _taking;
    for (const auto& interactable : taking) {
        if (interactable) {
            // EndKind sends the end step just to takers with this flag set, so it is raised before
            // the start step, which might itself end the gesture.
            interactable->_isManipulating = true;
            interactable->OnStartManipulation(_gesture);
        }
    }
}

void GestureInteractor::EndKind(bool cancelled) {
    _gesture.IsCancelled = cancelled;
    // Cleared before the calls, so that whatever a step does (even switching
    // this interactor off) cannot end the same gesture a second time.
    const auto taking = std::move(_taking);
    _taking.clear();
    // This copy still holds the old kind and the cancelled flag, which are reset in _gesture
    // before the end steps run.
    const Gesture ended = _gesture;
    _gesture.Kind = GestureKind::None;
    _gesture.IsCancelled = false;
    for (const auto& interactable : taking) {
        if (interactable && interactable->_isManipulating) {
            interactable->_isManipulating = false;
            interactable->OnEndManipulation(ended);
        }
    }
}

// No main camera and no hit both give an empty handle. Such a gesture can still act as a tap,
// which does not need a target.
engine::Handle<engine::SceneObject> GestureInteractor::TargetAt(engine::Vector2 position) {
    engine::Handle<engine::Camera> camera = engine::Camera::Main(GetDevice());
    if (!camera) {
        return {};
    }
    const engine::Ray ray = camera->ScreenPointToRay(position);
    auto& physics = GetDevice().Service<engine::PhysicsWorld>();
    // Comes before the ray cast, so that the ray meets objects at their current poses.
    physics.SyncPoses();
    const auto hit = physics.Raycast(ray.Origin, ray.Direction,
                                     std::numeric_limits<float>::infinity(), TargetMask);
    return hit ? hit->Object : engine::Handle<engine::SceneObject>{};
}

}  // namespace vellumbra::xr
