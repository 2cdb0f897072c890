#include "vellumbra/xr/gesture_interactable.hpp"

#include "vellumbra/engine/device.hpp"
#include "vellumbra/engine/templates.hpp"
#include "vellumbra/xr/ar_raycaster.hpp"

namespace vellumbra::xr {

bool Gesture::TargetsObjectOrChild(const engine::SceneObject& object) const {
    const engine::SceneObject* target = TargetObject.Get();
    return target != nullptr && (target == &object || target->IsChildOf(object));
}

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
    if (placed) {
        ObjectPlaced.Raise(*this, *placed);
    }
}

std::vector<ArRaycastHit> PlacementInteractable::RaycastPlanes(engine::Vector2 screenPoint) const {
    return RaycastFromMainCamera(GetDevice(), screenPoint);
}

void SelectionInteractable::OnEndManipulation(const Gesture& gesture) {
    if (!gesture.IsCancelled) {
        SetSelected(gesture.TargetsObjectOrChild(Object()));
    }
}

void SelectionInteractable::SetSelected(bool selected) {
    if (selected == _isSelected) {
        return;
    }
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
    object.SetLocalRotation(
        object.LocalRotation() *
        engine::math::AngleAxis(-gesture.Delta.x * DegreesPerPixel, engine::math::UP));
}

void TranslationInteractable::OnContinueManipulation(const Gesture& gesture) {
    const std::vector<ArRaycastHit> hits = RaycastFromMainCamera(GetDevice(), gesture.Position);
    if (!hits.empty()) {
        Object().SetPosition(hits.front().Position);
    }
}

}  // namespace vellumbra::xr
