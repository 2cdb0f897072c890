#include "objects/serialized_objects.hpp"

#include <string>

#include "objects/object_picker.hpp"
#include "objects/picked_object_handler.hpp"
#include "session/experience_manager.hpp"

namespace vellumbra {

namespace {

// The piece's picked-object component says whether it has a body.
void SetPieceKinematic(const engine::SceneObject& piece, bool kinematic) {
    engine::Handle<PickedObjectHandler> handler = piece.GetComponent<PickedObjectHandler>();
    if (handler && handler->HasPhysics) {
        handler->SetKinematic(kinematic);
    }
}

// A local picker holding the piece lets go of it first, as on a release: it
// would otherwise keep holding a piece put back under the piece parent, its
// body kinematic.
void LetGoOfPiece(const engine::SceneObject& piece) {
    engine::Handle<PickedObjectHandler> handler = piece.GetComponent<PickedObjectHandler>();
    if (!handler || !handler->IsPicked) {
        return;
    }
    for (const auto& picker : piece.GetWorld().FindComponents<ObjectPicker>()) {
        if (picker->_isObjectPicked && picker->_currentPicked.Get() == &piece) {
            picker->DeactivatePicker();
        }
    }
}

}  // namespace

const engine::SceneObject* RoomReference(engine::Device& device) {
    engine::Handle<ExperienceManager> session = ExperienceManager::Instance(device);
    return session ? session->ReferenceObject.Get() : nullptr;
}

ReceivedPose ReadReferencePose(net::StreamReader& stream, const engine::SceneObject* reference) {
    ReceivedPose received;
    std::optional<engine::Vector3> position = stream.ReadVector();
    std::optional<engine::Quaternion> rotation = stream.ReadRotation();
    if (!position || !rotation) {
        return received;
    }
    received.IsWellFormed = true;
    if (!net::IsUsablePose(*position, *rotation)) {
        return received;
    }
    net::NetworkPose pose{*position, engine::math::Normalize(*rotation)};
    if (reference != nullptr) {
        pose = net::FromReferenceSpace(*reference, pose);
    }
    // Checked again in the world: a degenerate reference can spoil a good pose.
    received.IsUsable = net::IsUsablePose(pose.Position, pose.Rotation);
    received.World = pose;
    return received;
}

void WriteReferencePose(net::StreamWriter& stream, const engine::SceneObject& object,
                        const engine::SceneObject* reference) {
    net::NetworkPose pose{object.Position(), object.Rotation()};
    if (reference != nullptr) {
        pose = net::ToReferenceSpace(*reference, pose.Position, pose.Rotation);
    }
    stream.Write(pose.Position);
    stream.Write(pose.Rotation);
}

void Serialized3DObjects::OnCreate() {
    _networked = Object().GetComponent<net::NetworkedObject>();
    // Sized here and filled at first activation; a piece parent that changes
    // in between is measured again then.
    _childCountAtCreation = _serializedObjectParent ? _serializedObjectParent->ChildCount() : 0;
    _serializedObjects.resize(_childCountAtCreation);
    _startPositions.resize(_childCountAtCreation);
    _startRotations.resize(_childCountAtCreation);
}

void Serialized3DObjects::OnStart() {
    const std::size_t count = _serializedObjectParent ? _serializedObjectParent->ChildCount() : 0;
    if (count != _childCountAtCreation) {
        GetDevice().GetLog().Warning(
            "Set \"{}\" had {} pieces when created and has {} now; it streams {}", Object().Name(),
            _childCountAtCreation, count, count);
    }
    _serializedObjects.assign(count, {});
    _startPositions.assign(count, engine::Vector3(0.0f));
    _startRotations.assign(count, engine::math::Identity());
    for (std::size_t i = 0; i < count; ++i) {
        engine::SceneObject* piece = _serializedObjectParent->Child(i);
        _serializedObjects[i] = piece->Self();
        _startPositions[i] = piece->LocalPosition();
        _startRotations[i] = piece->LocalRotation();
    }
    ApplyControl(_networked && _networked->IsMine());
}

void Serialized3DObjects::OnUpdate() {
    const bool local = _networked && _networked->IsControlledLocally();
    if (local != _hasLocalControl) {
        ApplyControl(local);
    }
}

void Serialized3DObjects::ApplyControl(bool local) {
    _hasLocalControl = local;
    SetKinematic(!local);
}

void Serialized3DObjects::SetKinematic(bool status) {
    for (const auto& piece : _serializedObjects) {
        if (piece) {
            SetPieceKinematic(*piece, status);
        }
    }
}

void Serialized3DObjects::ResetObjectTransforms() {
    if (!_serializedObjectParent) {
        return;
    }
    for (std::size_t i = 0; i < _serializedObjects.size(); ++i) {
        engine::Handle<engine::SceneObject> piece = _serializedObjects[i];
        if (!piece) {
            continue;
        }
        LetGoOfPiece(*piece);
        piece->SetParent(_serializedObjectParent.Get(), false);
        piece->SetLocalPosition(_startPositions[i]);
        piece->SetLocalRotation(_startRotations[i]);
        // A body keeps its velocity and its contacts when its object is
        // moved: a reset piece starts from rest, touching only what it
        // touches where it now is. The start poses rest as they stand, and
        // asleep the set stays in them until touched: the tower, woken whole,
        // could creep off its slots and never settle.
        if (engine::Handle<engine::PhysicsBody> body = piece->GetComponent<engine::PhysicsBody>()) {
            body->SetVelocity(engine::Vector3(0.0f));
            body->SetAngularVelocity(engine::Vector3(0.0f));
            body->ForgetContacts();
            body->PutToSleep();
        }
    }
}

void Serialized3DObjects::OnWriteStream(net::StreamWriter& stream) {
    const engine::SceneObject* reference = RoomReference(GetDevice());
    WriteReferencePose(stream, Object(), reference);
    for (const auto& piece : _serializedObjects) {
        if (piece) {
            WriteReferencePose(stream, *piece, reference);
        } else {
            // A destroyed piece keeps its place in the order with a pose the
            // readers skip, so the pieces after it still line up.
            stream.Write(engine::Vector3(0.0f));
            stream.Write(engine::Quaternion(0.0f, 0.0f, 0.0f, 0.0f));
        }
    }
}

void Serialized3DObjects::OnReadStream(net::StreamReader& stream) {
    const std::size_t expected = 2 + 2 * _serializedObjects.size();
    if (stream.Remaining() != expected) {
        Warn(fmt::format("Set \"{}\" received {} values where it streams {}; the update is dropped",
                         Object().Name(), stream.Remaining(), expected));
        return;
    }
    // Every value is checked for its kind before any is applied, so an update
    // is never applied in part.
    std::vector<ReceivedPose> poses;
    poses.reserve(expected / 2);
    const engine::SceneObject* reference = RoomReference(GetDevice());
    for (std::size_t m = 0; m < expected / 2; ++m) {
        poses.push_back(ReadReferencePose(stream, reference));
        if (!poses.back().IsWellFormed) {
            Warn(fmt::format(
                "Set \"{}\" received a value of the wrong kind at pose {}; the update is dropped",
                Object().Name(), m));
            return;
        }
    }
    for (std::size_t m = 0; m < poses.size(); ++m) {
        engine::SceneObject* target = m == 0 ? &Object() : _serializedObjects[m - 1].Get();
        if (target == nullptr) {
            continue;
        }
        if (!poses[m].IsUsable) {
            Warn(fmt::format(
                "Set \"{}\" received a pose that is not finite or has no rotation for \"{}\"; "
                "that pose is skipped",
                Object().Name(), target->Name()));
            continue;
        }
        target->SetPositionAndRotation(poses[m].World.Position, poses[m].World.Rotation);
    }
}

void Serialized3DObjects::Warn(const std::string& line) {
    GetDevice().GetLog().Warning(line);
}

void SerializedObject::OnCreate() {
    _networked = Object().GetComponent<net::NetworkedObject>();
}

void SerializedObject::OnNetworkedCreate() {
    // Scene objects already stand where the scene put them; only objects the
    // room service made at run time need a place in the room.
    if (!_networked || _networked->TemplateName().empty()) {
        return;
    }
    engine::SceneObject* reference = const_cast<engine::SceneObject*>(RoomReference(GetDevice()));
    engine::SceneObject* room = reference != nullptr ? reference->Child(ROOM_INDEX) : nullptr;
    engine::SceneObject* parent = room != nullptr ? room->Child(SINGLE_OBJECTS_INDEX) : nullptr;
    if (parent == nullptr) {
        GetDevice().GetLog().Warning(
            "\"{}\" found no single-object parent in the room; it stays where it is",
            Object().Name());
        return;
    }
    Object().SetParent(parent);
}

void SerializedObject::OnUpdate() {
    FollowControl();
}

void SerializedObject::FollowControl() {
    const bool local = _networked && _networked->IsControlledLocally();
    if (_hasLookedAtControl && local == _hasLocalControl) {
        return;
    }
    _hasLookedAtControl = true;
    _hasLocalControl = local;
    // A body simulated on a peer that does not control the object would fight
    // the stream; on the controller a held object stays kinematic.
    engine::Handle<PickedObjectHandler> handler = Object().GetComponent<PickedObjectHandler>();
    if (handler && !handler->HasPhysics) {
        return;
    }
    if (auto body = Object().GetComponent<engine::PhysicsBody>()) {
        const bool held = handler && handler->IsPicked;
        body->SetKinematic(!local || held);
    }
}

void SerializedObject::OnWriteStream(net::StreamWriter& stream) {
    WriteReferencePose(stream, Object(), RoomReference(GetDevice()));
}

void SerializedObject::OnReadStream(net::StreamReader& stream) {
    const ReceivedPose pose = ReadReferencePose(stream, RoomReference(GetDevice()));
    if (!pose.IsWellFormed) {
        GetDevice().GetLog().Warning("\"{}\" received a pose of the wrong kind; it is ignored",
                                     Object().Name());
        return;
    }
    if (!pose.IsUsable) {
        GetDevice().GetLog().Warning(
            "\"{}\" received a pose that is not finite or has no rotation; it is ignored",
            Object().Name());
        return;
    }
    Object().SetPositionAndRotation(pose.World.Position, pose.World.Rotation);
}

}  // namespace vellumbra
