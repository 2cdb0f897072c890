/*
 * Decides which gestures may act on the room, and places the room by tap. Each start check turns
 * away a gesture that begins over the user interface. The placer does its work when the gesture
 * ends: it filters the tap, casts a ray and then either shows the room or moves it. The lock in
 * AREnvironmentManager holds back selection and later moves but not the first placement, and
 * without that manager nothing counts as locked.
 */
#include "ar/ar_placement_interactables.hpp"

#include <algorithm>

#include "ar/ar_environment_manager.hpp"
#include "ar/basic_place_on_plane.hpp"
#include "ar/vector2_extensions.hpp"

namespace vellumbra {

bool ARPlacementInteractableSingle::CanStartManipulation(const xr::Gesture& gesture) {
    return !IsPointOverUIObject(GetDevice(), gesture.StartPosition);
}

void ARPlacementInteractableSingle::OnEndManipulation(const xr::Gesture& gesture) {
    if (gesture.IsCancelled || !_referenceObject) {
        return;
    }
    // A tap on nothing or on the room itself goes on; a tap on an object of another layer is
    // dropped.
    if (gesture.TargetObject && gesture.TargetObject->Layer() != BasicPlaceOnPlane::ROOM_LAYER) {
        return;
    }
    engine::Device& device = GetDevice();
    _hits = xr::RaycastFromMainCamera(device, gesture.StartPosition);
    if (_hits.empty()) {
        return;
    }
    // Taken by distance rather than by place in the list: the surface under
    // the finger is the nearest one.
    const xr::ArRaycastHit& hit = *std::min_element(
        _hits.begin(), _hits.end(), [](const xr::ArRaycastHit& a, const xr::ArRaycastHit& b) {
            return a.Distance < b.Distance;
        });
    auto camera = engine::Camera::Main(device);
    if (!camera) {
        return;
    }
    // A surface seen from below (a ceiling, the underside of a table) is no
    // place for the room.
    if (glm::dot(camera->Object().Position() - hit.Position, hit.Up()) < 0.0f) {
        return;
    }

    // Multiplying on the right turns the room about the surface's own axes, so it stays aligned
    // with a tilted surface.
    const engine::Quaternion turned = hit.Rotation * PeerTurn(RoomPeerCount(device), 1);
    auto environment = AREnvironmentManager::Instance(device);
    if (_referenceObject->ActiveSelf()) {
        if (environment && environment->_isRefObjectLocked) {
            return;
        }
        _referenceObject->SetPositionAndRotation(hit.Position, turned);
        return;
    }
    // The event is raised once the room is active and in its final pose, but before
    // _isRefObjectPlaced is set.
    _referenceObject->SetActive(true);
    _referenceObject->SetPositionAndRotation(hit.Position, turned);
    onPlacedObject(device).Raise();
    if (environment) {
        environment->_isRefObjectPlaced = true;
    }
}

bool ARPlacementInteractableUIBlocked::CanStartManipulation(const xr::Gesture& gesture) {
    if (IsPointOverUIObject(GetDevice(), gesture.StartPosition)) {
        return false;
    }
    return !isObjectPlaced || !gesture.TargetObject ||
           gesture.TargetObject->Layer() == BasicPlaceOnPlane::ROOM_LAYER;
}

bool CanStartRoomGesture(engine::Device& device, engine::Vector2 startPosition) {
    if (IsPointOverUIObject(device, startPosition)) {
        return false;
    }
    auto environment = AREnvironmentManager::Instance(device);
    return !environment || !environment->_isRefObjectLocked;
}

bool ARSelectionInteractableUIBlocked::CanStartManipulation(const xr::Gesture& gesture) {
    return CanStartRoomGesture(GetDevice(), gesture.StartPosition);
}

}  // namespace vellumbra
