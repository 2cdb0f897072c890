#pragma once

#include "platform/engine.hpp"
#include "platform/room.hpp"

namespace vellumbra {

class PickedObjectHandler;

// The picker of a player: a trigger volume that rides with the player. A
// pickable object entering it (or, in ray mode, under the screen's centre)
// becomes the selection and is highlighted; ActivatePicker holds it under the
// picker's parent, so it moves with the player. A shared object is taken over
// first (the hold begins once the ownership arrives); a non-shared one may be
// held only by the controller of the networked object it belongs to. A peer
// that loses control drops the object on its next frame.
class ObjectPicker : public engine::Component, public engine::TriggerListener {
public:
    static constexpr const char* PICKABLE_TAG = "pickable";

    // The selection and its parent when it was selected; empty when none.
    engine::Handle<engine::SceneObject> _currentPicked;
    engine::Handle<engine::SceneObject> _currentPickedParent;
    bool _isObjectPicked = false;
    bool IsRayMode = false;

    bool IsWaitingForOwnership() const { return _waitForOwnershipChange; }

    // Holds the selection, or asks for its ownership first.
    void ActivatePicker();
    // Lets the selection go under its recorded parent; a shared one snaps. It
    // stays selected.
    void DeactivatePicker();
    // Lets a held selection go, then forgets the selection and its highlight
    // and any ownership request: what switching the picker off needs.
    void ReleaseAndForget();
    void EnableRayMode() { IsRayMode = true; }
    void DisableRayMode() { IsRayMode = false; }

    void OnTriggerEnter(engine::Collider& other) override;
    void OnTriggerExit(engine::Collider& other) override;

protected:
    void OnStart() override;
    void OnUpdate() override;

private:
    void Select(engine::SceneObject& object);
    void DropHighlight(engine::SceneObject& object) const;
    void ClearSelection();
    void TakeHold(PickedObjectHandler& handler);
    void CastCentreRay();
    // The selection's picked-object component; a selection destroyed or
    // without one is cleared and gives null.
    PickedObjectHandler* SelectionHandler();
    bool IsControlledHere(const engine::Handle<net::NetworkedObject>& networked) const;

    bool _waitForOwnershipChange = false;
    bool _hasWarnedNoHandler = false;
};

// On the player object: switches its picker on with a pickable room mode (the
// local player's only; other players' pickers stay off) and forwards the P key
// and the panel's PICK control. Switching the pickable modes off releases a
// held object before the holder is hidden.
class PlayerPickerHandler : public engine::Component {
public:
    // Scene settings.
    engine::Handle<engine::SceneObject> _objectPickerHolder;
    engine::Handle<ObjectPicker> _objectPicker;
    engine::Handle<engine::SceneObject> _pickerCanvas;

    void ActivatePicker();
    void DeactivatePicker();
    void OnModeUpdate();

protected:
    void OnCreate() override;
    void OnStart() override;
    void OnUpdate() override;
    void OnDestroy() override;

private:
    bool IsLocalPlayer() const;
};

}  // namespace vellumbra
