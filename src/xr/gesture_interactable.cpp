/*
 * Holds the reactions of objects to gestures: placing something on a plane, selecting, rotating
 * and dragging. The base class decides whether a gesture concerns the object and supplies steps
 * that do nothing, for subclasses to override. GestureInteractor asks IsConcernedBy and
 * CanStartManipulation, then calls the start, continue and end steps, so state set at the start,
 * such as the drag level and grab offset, is ready for the later steps.
 */
#include "vellumbra/xr/gesture_interactable.hpp"

#include <optional>

#include "vellumbra/engine/device.hpp"
#include "vellumbra/engine/render/camera.hpp"
#include "vellumbra/engine/templates.hpp"
#include "vellumbra/xr/ar_raycaster.hpp"

namespace vellumbra::xr {

// A null target, as when the finger hit nothing, matches no object.
bool Gesture::TargetsObjectOrChild(const engine::SceneObject& object) const {
    const engine::SceneObject* target = TargetObject.Get();
    return target != nullptr && (target == &object || target->IsChildOf(object));
}

// Taps concern the object wherever they land. Selection needs this to notice a tap elsewhere and
// deselect, and placement aims at planes rather than at its own object.
bool GestureInteractable::IsConcernedBy(const Gesture& gesture) const {
    return gesture.Kind == GestureKind::Tap || gesture.TargetsObjectOrChild(Object());
}

bool GestureInteractable::CanStartManipulation(const Gesture& gesture) {
    (void)gesture;
    return true;
}

void GestureInteractable::OnStartManipulation(const Gesture& gesture) {
    (void)gesture;
}

void GestureInteractable::OnContinueManipulation(const Gesture& gesture) {
    (void)gesture;
}

void GestureInteractable::OnEndManipulation(const Gesture& gesture) {
    (void)gesture;
}

void PlacementInteractable::OnEndManipulation(const Gesture& gesture) {
    if (gesture.IsCancelled) {
        return;
    }
    // Aims where the finger first touched, not where it had drifted by the end. The hits are
    // sorted, so the front one is the nearest.
    const std::vector<ArRaycastHit> hits = RaycastPlanes(gesture.StartPosition);
    if (!hits.empty()) {
        OnPlacementHit(gesture, hits.front());
    }
}

void PlacementInteractable::OnPlacementHit(const Gesture& gesture, const ArRaycastHit& hit) {
    (void)gesture;
    if (PlacementTemplate.empty()) {
        return;
    }
    engine::Handle<engine::SceneObject> placed =
        GetDevice().Templates().Instantiate(PlacementTemplate, hit.Position, hit.Rotation);
    // The event hands out a reference, so it is raised only if an object was really made.
    if (placed) {
        ObjectPlaced.Raise(*this, *placed);
    }
}

std::vector<ArRaycastHit> PlacementInteractable::RaycastPlanes(engine::Vector2 screenPoint) const {
    return RaycastFromMainCamera(GetDevice(), screenPoint);
}

// A completed gesture on the object or a descendant selects it, and one elsewhere deselects it. A
// cancelled gesture leaves the selection as it was.
void SelectionInteractable::OnEndManipulation(const Gesture& gesture) {
    if (!gesture.IsCancelled) {
        SetSelected(gesture.TargetsObjectOrChild(Object()));
    }
}

void SelectionInteractable::SetSelected(bool selected) {
    if (selected == _isSelected) {
        return;
    }
    // Set before the callbacks, so a callback that asks for the same value again returns at once.
    _isSelected = selected;
    if (selected) {
        OnSelected();
    } else {
        OnDeselected();
    }
}

void SelectionInteractable::OnDisable() {
    SetSelected(false);
}

void RotationInteractable::OnContinueManipulation(const Gesture& gesture) {
    engine::SceneObject& object = Object();
    // The extra turn stands on the right, so it is about the object's own up axis. With
    // DegreesPerPixel at 0.5, a step of 20 pixels to the right gives an angle of -10.
    object.SetLocalRotation(
        object.LocalRotation() *
        engine::math::AngleAxis(-gesture.Delta.x * DegreesPerPixel, engine::math::UP));
}

// Remembers the object's height as the drag level, and the offset in pixels from the finger to the
// object's screen point, so the object does not jump to the finger. An origin drawn at (110, 200)
// and touched at (100, 190) gives (10, 10). Without a main camera the offset stays zero.
void TranslationInteractable::OnStartManipulation(const Gesture& gesture) {
    const engine::Vector3 position = Object().Position();
    _level = position.y;
    _grabOffset = engine::Vector2(0.0f);
    if (engine::Handle<engine::Camera> camera = engine::Camera::Main(GetDevice())) {
        const engine::Vector3 screen = camera->WorldToScreenPoint(position);
        // An origin behind the camera has no screen point to keep.
        if (screen.z > 0.0f) {
            _grabOffset = engine::Vector2(screen.x, screen.y) - gesture.StartPosition;
        }
    }
}

void TranslationInteractable::OnContinueManipulation(const Gesture& gesture) {
    engine::Device& device = GetDevice();
    engine::Handle<engine::Camera> camera = engine::Camera::Main(device);
    if (!camera) {
        return;
    }
    const engine::Ray ray = camera->ScreenPointToRay(gesture.Position + _grabOffset);
    float nearest = MaxDistance;
    std::optional<engine::Vector3> target;
    if (ray.Direction.y != 0.0f) {
        // Solves for the point where the ray reaches the level: from y = 1.5 with a direction y of
        // -0.5 down to level 0, the result is 3. A result of zero or less is not ahead of the
        // camera and is dropped.
        const float alongRay = (_level - ray.Origin.y) / ray.Direction.y;
        if (alongRay > 0.0f && alongRay <= nearest) {
            nearest = alongRay;
            target = ray.Origin + ray.Direction * alongRay;
        }
    }
    const std::vector<ArRaycastHit> hits = device.Service<ArTracking>().Raycast(ray);
    // A plane as near as the level is the level's own surface: it wins.
    if (!hits.empty() && hits.front().Distance <= nearest) {
        target = hits.front().Position;
    }
    // With neither the level nor a plane within MaxDistance, the object stays where it is.
    if (target) {
        Object().SetPosition(*target);
    }
}

}  // namespace vellumbra::xr
