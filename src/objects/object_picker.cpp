#include "objects/object_picker.hpp"

#include <limits>
#include <optional>

#include "modes/room_environment_manager.hpp"
#include "objects/picked_object_handler.hpp"

namespace vellumbra {

namespace {

// A held body passes through the others: the player moves it in jumps as long
// as a frame, and a kinematic body that collided dealt each jump out as a blow
// (a carried block threw its neighbours off the tower).
void SetHeldBodyCollides(const PickedObjectHandler& handler, bool collides) {
    if (!handler.HasPhysics) {
        return;
    }
    if (engine::Handle<engine::PhysicsBody> body = handler.Body()) {
        body->SetCollides(collides);
    }
}

}  // namespace

void ObjectPicker::OnStart() {
    _currentPicked = {};
    _currentPickedParent = {};
    _isObjectPicked = false;
    IsRayMode = false;
}

bool ObjectPicker::IsControlledHere(const engine::Handle<net::NetworkedObject>& networked) const {
    return networked && networked->IsControlledLocally();
}

PickedObjectHandler* ObjectPicker::SelectionHandler() {
    if (!_currentPicked) {
        // A selection whose object was destroyed is forgotten, never used.
        if (_currentPickedParent || _isObjectPicked) {
            ClearSelection();
        }
        return nullptr;
    }
    return _currentPicked->GetComponent<PickedObjectHandler>().Get();
}

void ObjectPicker::Select(engine::SceneObject& object) {
    _currentPicked = object.Self();
    engine::SceneObject* parent = object.Parent();
    _currentPickedParent =
        parent != nullptr ? parent->Self() : engine::Handle<engine::SceneObject>{};
    // A request for an earlier selection must not start a hold of this one.
    _waitForOwnershipChange = false;
    engine::Handle<PickedObjectHandler> handler = object.GetComponent<PickedObjectHandler>();
    if (handler && (handler->ShowHighlight || handler->ShowOutline)) {
        handler->ActivatePickViz();
        handler->IsSelected = true;
    }
}

void ObjectPicker::DropHighlight(engine::SceneObject& object) const {
    engine::Handle<PickedObjectHandler> handler = object.GetComponent<PickedObjectHandler>();
    if (handler && (handler->ShowHighlight || handler->ShowOutline)) {
        handler->DeactivatePickViz();
        handler->IsSelected = false;
    }
}

void ObjectPicker::ClearSelection() {
    _currentPicked = {};
    _currentPickedParent = {};
    _isObjectPicked = false;
}

void ObjectPicker::OnTriggerEnter(engine::Collider& other) {
    engine::SceneObject& object = other.Object();
    if (!object.CompareTag(PICKABLE_TAG)) {
        return;
    }
    GetDevice().GetLog().Info("Entered Pickable");
    if (!object.GetComponent<PickedObjectHandler>()) {
        GetDevice().GetLog().Warning(
            "\"{}\" is tagged \"{}\" but has no picked-object component; it is ignored",
            object.Name(), PICKABLE_TAG);
        return;
    }
    if (PickedObjectHandler* current = SelectionHandler()) {
        if (current->IsPicked) {
            return;
        }
        DropHighlight(*_currentPicked);
    }
    Select(object);
}

void ObjectPicker::OnTriggerExit(engine::Collider& other) {
    engine::SceneObject& object = other.Object();
    if (!object.CompareTag(PICKABLE_TAG)) {
        return;
    }
    GetDevice().GetLog().Info("Exited Object");
    engine::Handle<PickedObjectHandler> handler = object.GetComponent<PickedObjectHandler>();
    if (!handler) {
        return;
    }
    // A held object stays held wherever it is: forgetting it would leave it
    // under the picker's parent for good.
    if (_currentPicked.Get() == &object && _isObjectPicked) {
        return;
    }
    DropHighlight(object);
    if (_currentPicked.Get() == &object) {
        _currentPicked = {};
        _currentPickedParent = {};
    }
}

void ObjectPicker::CastCentreRay() {
    engine::Device& device = GetDevice();
    engine::Handle<engine::Camera> camera = engine::Camera::Main(device);
    if (!camera) {
        return;
    }
    const engine::Screen& screen = device.Service<engine::Screen>();
    const engine::Ray ray = camera->ScreenPointToRay(engine::Vector2(
        static_cast<float>(screen.Width() / 2), static_cast<float>(screen.Height() / 2)));
    // Triggers are not looked at: the picker's own volume and the snap
    // volumes would otherwise stand in front of every object.
    const std::optional<engine::RaycastHit> hit = device.Service<engine::PhysicsWorld>().Raycast(
        ray.Origin, ray.Direction, std::numeric_limits<float>::infinity(),
        engine::LayerTable::DEFAULT_RAYCAST_MASK, engine::TriggerHits::Ignore);
    if (!hit || !hit->Object) {
        return;
    }
    engine::SceneObject& object = *hit->Object;
    PickedObjectHandler* current = SelectionHandler();
    if (object.CompareTag(PICKABLE_TAG) && object.GetComponent<PickedObjectHandler>()) {
        if (!_currentPicked) {
            Select(object);
        } else if (current != nullptr && !current->IsPicked && _currentPicked.Get() != &object) {
            DropHighlight(*_currentPicked);
            Select(object);
        }
        return;
    }
    if (object.CompareTag(PICKABLE_TAG) && !_hasWarnedNoHandler) {
        _hasWarnedNoHandler = true;
        device.GetLog().Warning(
            "\"{}\" is tagged \"{}\" but has no picked-object component; it is ignored",
            object.Name(), PICKABLE_TAG);
    }
    if (current != nullptr && !current->IsPicked) {
        DropHighlight(*_currentPicked);
        _currentPicked = {};
        _currentPickedParent = {};
    }
}

void ObjectPicker::OnUpdate() {
    if (IsRayMode) {
        CastCentreRay();
    }
    PickedObjectHandler* handler = SelectionHandler();
    if (handler == nullptr) {
        return;
    }
    if (_isObjectPicked) {
        if (!IsControlledHere(handler->DecidingNetworkedObject())) {
            GetDevice().GetLog().Info("Deactivating Picker because not under my control");
            // The body stays kinematic: the new controller's stream moves it now.
            SetHeldBodyCollides(*handler, true);
            handler->IsPicked = false;
            _isObjectPicked = false;
            if (_currentPickedParent) {
                _currentPicked->SetParent(_currentPickedParent.Get());
            }
            _currentPicked = {};
            _currentPickedParent = {};
        }
        return;
    }
    if (handler->IsShared && _waitForOwnershipChange &&
        IsControlledHere(handler->DecidingNetworkedObject())) {
        _waitForOwnershipChange = false;
        if (handler->ShowHighlight || handler->ShowOutline) {
            handler->ActivatePickViz();
        }
        TakeHold(*handler);
    }
}

void ObjectPicker::TakeHold(PickedObjectHandler& handler) {
    // A snap still running would end by pulling the object out of the hand.
    handler.StopSnap();
    if (handler.HasPhysics) {
        handler.SetKinematic(true);
    }
    SetHeldBodyCollides(handler, false);
    handler.IsPicked = true;
    _isObjectPicked = true;
    _currentPicked->SetParent(Object().Parent());
}

void ObjectPicker::ActivatePicker() {
    engine::Log& log = GetDevice().GetLog();
    log.Info("Entered Activate Picker");
    PickedObjectHandler* handler = SelectionHandler();
    if (handler == nullptr) {
        return;
    }
    if (handler->IsShared) {
        log.Info("Shared Mode");
        if (!IsControlledHere(handler->NetworkedObject)) {
            log.Info("Not Mine, requesting transfer");
            engine::Handle<net::NetworkedObject> own = handler->DecidingNetworkedObject();
            if (!own) {
                return;
            }
            if (engine::Status asked = own->RequestOwnership(); !asked) {
                log.Warning("Ownership of \"{}\" was not requested: {}", _currentPicked->Name(),
                            asked.ErrorMessage());
                return;
            }
            _waitForOwnershipChange = true;
            return;
        }
        log.Info("Mine, should be able to move");
        _waitForOwnershipChange = false;
        TakeHold(*handler);
        return;
    }
    log.Info("Not Shared");
    _waitForOwnershipChange = false;
    if (!IsControlledHere(handler->NetworkedObject)) {
        return;
    }
    log.Info("Picking up the local object");
    TakeHold(*handler);
}

void ObjectPicker::DeactivatePicker() {
    PickedObjectHandler* handler = SelectionHandler();
    if (handler == nullptr) {
        return;
    }
    // A transfer that arrives after the user let go never starts a hold.
    _waitForOwnershipChange = false;
    if (handler->IsPicked) {
        SetHeldBodyCollides(*handler, true);
    }
    handler->IsPicked = false;
    _isObjectPicked = false;
    if (_currentPickedParent) {
        _currentPicked->SetParent(_currentPickedParent.Get());
    }
    if (handler->IsShared) {
        handler->SnapObject();
    }
    // Physics resumes only where this peer controls the object; elsewhere the
    // body follows the controller's stream. A snap resumes it when it ends.
    if (handler->HasPhysics && !handler->IsSnapping()) {
        handler->SetKinematic(!IsControlledHere(handler->DecidingNetworkedObject()));
    }
}

void ObjectPicker::ReleaseAndForget() {
    if (_isObjectPicked) {
        DeactivatePicker();
    }
    _waitForOwnershipChange = false;
    if (_currentPicked) {
        DropHighlight(*_currentPicked);
    }
    _currentPicked = {};
    _currentPickedParent = {};
}

void PlayerPickerHandler::OnCreate() {
    engine::Device& device = GetDevice();
    RoomEnvironmentManager::RoomModeUpdate(device).Subscribe<&PlayerPickerHandler::OnModeUpdate>(
        this);
    if (_pickerCanvas) {
        _pickerCanvas->SetActive(false);
    }
    if (_objectPickerHolder) {
        _objectPickerHolder->SetActive(false);
    }
}

void PlayerPickerHandler::OnStart() {
    // A player made while a pickable mode is already on would otherwise wait
    // for the next mode change; its owner is known by now.
    engine::Handle<RoomEnvironmentManager> manager = RoomEnvironmentManager::Instance(GetDevice());
    if (manager && manager->CheckIsPickable()) {
        OnModeUpdate();
    }
}

void PlayerPickerHandler::OnDestroy() {
    RoomEnvironmentManager::RoomModeUpdate(GetDevice())
        .Unsubscribe<&PlayerPickerHandler::OnModeUpdate>(this);
}

bool PlayerPickerHandler::IsLocalPlayer() const {
    engine::Handle<net::NetworkedObject> networked = Object().GetComponent<net::NetworkedObject>();
    return networked && networked->IsMine();
}

void PlayerPickerHandler::OnUpdate() {
    // Only the local player's picker answers: the others' stay off anyway.
    if (!IsLocalPlayer()) {
        return;
    }
    const engine::Input& input = GetDevice().Service<engine::Input>();
    if (input.GetKeyDown(engine::Key::P)) {
        ActivatePicker();
    } else if (input.GetKeyUp(engine::Key::P)) {
        DeactivatePicker();
    }
}

void PlayerPickerHandler::ActivatePicker() {
    if (_objectPicker) {
        _objectPicker->ActivatePicker();
    }
}

void PlayerPickerHandler::DeactivatePicker() {
    if (_objectPicker) {
        _objectPicker->DeactivatePicker();
    }
}

void PlayerPickerHandler::OnModeUpdate() {
    engine::Handle<RoomEnvironmentManager> manager = RoomEnvironmentManager::Instance(GetDevice());
    if (manager && manager->CheckIsPickable()) {
        GetDevice().GetLog().Info("Pickable Mode Active");
        if (_objectPickerHolder) {
            _objectPickerHolder->SetActive(true);
        }
        const bool local = IsLocalPlayer();
        if (_objectPicker) {
            engine::SceneObject& volume = _objectPicker->Object();
            volume.SetActive(local);
            if (auto renderer = volume.GetComponent<engine::Renderer>()) {
                renderer->SetEnabled(false);
            }
        }
        if (_pickerCanvas) {
            _pickerCanvas->SetActive(local);
        }
        return;
    }
    // Hiding the holder would hide the object it holds: let go first.
    if (_objectPicker) {
        _objectPicker->ReleaseAndForget();
    }
    if (_objectPickerHolder) {
        _objectPickerHolder->SetActive(false);
    }
    if (_pickerCanvas) {
        _pickerCanvas->SetActive(false);
    }
}

}  // namespace vellumbra
