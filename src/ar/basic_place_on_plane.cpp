/*
 * Turns the first touch on the screen into placing, moving or turning the room. A touch that
 * begins is tested against the colliders under it: while the room is inactive a plane places it,
 * and afterwards the room itself starts a turn and a plane moves it. Later movement of the finger
 * applies the turn from the rotation and position stored at the start, until the touch ends or is
 * cancelled. A placed room reacts only while an AREnvironmentManager exists and reports it
 * unlocked.
 */
#include "ar/basic_place_on_plane.hpp"

#include <algorithm>

#include "ar/ar_environment_manager.hpp"
#include "platform/xr.hpp"

namespace vellumbra {

void BasicPlaceOnPlane::OnCreate() {
    engine::Device& device = GetDevice();
    _uiLayer = device.Layers().NameToLayer(UI_LAYER_NAME);
    _cam = engine::Camera::Main(device);
}

// The first touch takes precedence over the pointer position. One element on the UI layer anywhere
// among the hits is enough; it need not be the topmost.
bool BasicPlaceOnPlane::IsPointerOverUIElement() const {
    engine::Device& device = GetDevice();
    const engine::Input& input = device.Service<engine::Input>();
    const engine::Vector2 pointer =
        input.TouchCount() > 0 ? input.GetTouch(0).Position : input.PointerPosition();
    const auto hits = engine::UiHitTest(device, pointer);
    return std::any_of(hits.begin(), hits.end(),
                       [this](const engine::Handle<engine::RectElement>& hit) {
                           return hit && hit->Object().Layer() == _uiLayer;
                       });
}

void BasicPlaceOnPlane::OnUpdate() {
    const engine::Input& input = GetDevice().Service<engine::Input>();
    if (input.TouchCount() == 0) {
        return;
    }
    const engine::Touch& touch = input.GetTouch(0);
    switch (touch.Phase) {
        case engine::TouchPhase::Began:
            OnTouchBegan(touch);
            break;
        case engine::TouchPhase::Moved:
            if (_shouldRotate && _referenceObject) {
                // Measured from the drag's start, so the turn follows the
                // finger however the frames fell.
                const float degrees =
                    (touch.Position.x - _rotationStartPositionX) * DEGREES_PER_PIXEL;
                // A drag from x = 400 to x = 600 gives 200 * -0.25 = -50 degrees about the room's
                // own up axis, and bringing the finger back to 400 restores the starting rotation.
                _referenceObject->SetRotation(_rotationStart *
                                              engine::math::AngleAxis(degrees, engine::math::UP));
            }
            break;
        case engine::TouchPhase::Ended:
        case engine::TouchPhase::Cancelled:
            // Cancelling is treated like lifting the finger: the room keeps the turn it has
            // reached.
            _shouldRotate = false;
            break;
        case engine::TouchPhase::Stationary:
            break;
    }
}

void BasicPlaceOnPlane::OnTouchBegan(const engine::Touch& touch) {
    if (!_referenceObject) {
        return;
    }
    engine::Device& device = GetDevice();
    engine::Log& log = device.GetLog();
    const std::vector<engine::RaycastHit> hits = HitsUnder(touch.Position);

    if (!_referenceObject->ActiveSelf()) {
        if (_instructionScreen && _instructionScreen->ActiveInHierarchy()) {
            return;
        }
        // The hits come sorted, so this finds the nearest plane, even when a collider of another
        // layer lies in front of it.
        auto plane = std::find_if(hits.begin(), hits.end(), [](const engine::RaycastHit& hit) {
            return hit.Object && hit.Object->Layer() == PLANE_LAYER;
        });
        if (plane != hits.end()) {
            PlaceFirst(*plane);
        }
        return;
    }

    auto environment = AREnvironmentManager::Instance(device);
    // A missing manager counts as locked here, the opposite of CanStartRoomGesture.
    if (!environment || environment->_isRefObjectLocked) {
        return;
    }
    if (IsPointerOverUIElement()) {
        log.Info("Touch over UI Object");
        return;
    }
    // The whole list is searched for the room before planes are considered, so the room wins even
    // from behind: with a plane at distance 1.8 and the room at 2.0 the touch starts a turn and
    // does not move the room.
    for (const engine::RaycastHit& hit : hits) {
        if (hit.Object && hit.Object->Layer() == ROOM_LAYER) {
            // Room content that its own drags turn or move (the side table)
            // keeps the gesture: the room staying still under it.
            if (HasOwnDragGesture(*hit.Object)) {
                return;
            }
            log.Info("Touched Ref Object");
            // The Moved phase computes every turn from these two values, so both must be taken
            // before _shouldRotate is set.
            _rotationStart = _referenceObject->Rotation();
            _rotationStartPositionX = touch.Position.x;
            _shouldRotate = true;
            return;
        }
    }
    for (const engine::RaycastHit& hit : hits) {
        if (hit.Object && hit.Object->Layer() == PLANE_LAYER) {
            log.Info("Touched AR Plane");
            _shouldRotate = false;
            // Only the position changes, so a turn the user has made survives the move.
            _referenceObject->SetPosition(hit.Point);
            return;
        }
    }
}

// Climbs from the touched object through its parents and stops before the reference object, whose
// own drag gestures do not count. Disabled gestures are passed over, so content with its drags
// switched off lets the room turn again.
bool BasicPlaceOnPlane::HasOwnDragGesture(const engine::SceneObject& object) const {
    for (const engine::SceneObject* at = &object; at && at != _referenceObject.Get();
         at = at->Parent()) {
        for (const auto& gesture : at->GetComponents<xr::GestureInteractable>()) {
            if (gesture->IsEnabled() && gesture->HandledKind() == xr::GestureKind::Drag) {
                return true;
            }
        }
    }
    return false;
}

std::vector<engine::RaycastHit> BasicPlaceOnPlane::HitsUnder(engine::Vector2 screenPoint) {
    // The camera is looked up again whenever the handle is empty, which covers a main camera that
    // appeared after OnCreate or has been replaced. With no camera the list is empty and the touch
    // counts as hitting nothing.
    if (!_cam) {
        _cam = engine::Camera::Main(GetDevice());
    }
    if (!_cam) {
        return {};
    }
    engine::PhysicsWorld& physics = GetDevice().Service<engine::PhysicsWorld>();
    // The room may have moved since the last physics step; the ray must meet
    // it where it stands now.
    physics.SyncPoses();
    const engine::Ray ray = _cam->ScreenPointToRay(screenPoint);
    std::vector<engine::RaycastHit> hits = physics.RaycastAll(ray.Origin, ray.Direction);
    // The physics answers in no particular order; the surface the user sees
    // under the finger is the nearest one, a table top before the floor below.
    std::stable_sort(hits.begin(), hits.end(),
                     [](const engine::RaycastHit& a, const engine::RaycastHit& b) {
                         return a.Distance < b.Distance;
                     });
    return hits;
}

// Needs a reference object, which OnTouchBegan has checked. The rotation comes from the peer count
// alone, not from the surface as in ARPlacementInteractableSingle. The event is raised with the
// room already in place, but before _isRefObjectPlaced is set.
void BasicPlaceOnPlane::PlaceFirst(const engine::RaycastHit& hit) {
    engine::Device& device = GetDevice();
    device.GetLog().Info("Touched AR Plane");
    _shouldRotate = false;
    _referenceObject->SetActive(true);
    _referenceObject->SetPositionAndRotation(hit.Point, PeerTurn(RoomPeerCount(device)));
    OnPlacedObject(device).Raise();
    if (auto environment = AREnvironmentManager::Instance(device)) {
        environment->_isRefObjectPlaced = true;
    }
}

}  // namespace vellumbra
