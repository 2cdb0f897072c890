#pragma once

#include <cstddef>
#include <vector>

#include "platform/engine.hpp"
#include "platform/room.hpp"

namespace vellumbra {

// The room's reference object as the session holds it; null outside a room
// scene. Every pose that crosses the network is relative to it.
const engine::SceneObject* RoomReference(engine::Device& device);

// A synchronised set: its networked object streams the set's pose and the
// poses of its pieces (the children of the piece parent at first activation),
// relative to the room's reference object, 2 + 2N values with no count.
// Physics moves the pieces on the set's controlling peer only; everywhere else
// the stream does. Receivers apply each pose at once.
class Serialized3DObjects : public engine::Component, public net::StreamObserver {
public:
    // Scene settings: the piece parent, a direct child of this object when the
    // pieces are pickable (they find the set's networked object two levels up).
    engine::Handle<engine::SceneObject> _serializedObjectParent;

    const std::vector<engine::Handle<engine::SceneObject>>& Pieces() const {
        return _serializedObjects;
    }
    const std::vector<engine::Vector3>& StartPositions() const { return _startPositions; }
    const std::vector<engine::Quaternion>& StartRotations() const { return _startRotations; }
    bool HasLocalControl() const { return _hasLocalControl; }

    // Puts every piece back under the piece parent at its start pose and at
    // rest, its body asleep until touched; a piece the local picker holds is
    // let go of first. Meant for the controlling peer; the stream carries it.
    void ResetObjectTransforms();
    // Every piece with physics kinematic (true) or simulated (false).
    void SetKinematic(bool status);

    void OnWriteStream(net::StreamWriter& stream) override;
    void OnReadStream(net::StreamReader& stream) override;

protected:
    void OnCreate() override;
    void OnStart() override;
    void OnUpdate() override;

private:
    void ApplyControl(bool local);
    void Warn(const std::string& line);

    engine::Handle<net::NetworkedObject> _networked;
    std::vector<engine::Handle<engine::SceneObject>> _serializedObjects;
    std::vector<engine::Vector3> _startPositions;
    std::vector<engine::Quaternion> _startRotations;
    std::size_t _childCountAtCreation = 0;
    bool _hasLocalControl = false;
};

// The pose stream of one object, such as a shared pickable block: position and
// rotation relative to the room's reference object. An object created at run
// time through the room service attaches under the room's single-object
// parent. A physics body on the object is simulated only on the controlling
// peer (and not while the local picker holds it), kinematic elsewhere.
class SerializedObject : public engine::Component,
                         public net::StreamObserver,
                         public net::NetworkedCreation {
public:
    // Where run-time single objects attach: this child of this child of the
    // reference object.
    static constexpr std::size_t ROOM_INDEX = 0;
    static constexpr std::size_t SINGLE_OBJECTS_INDEX = 3;

    void OnWriteStream(net::StreamWriter& stream) override;
    void OnReadStream(net::StreamReader& stream) override;
    void OnNetworkedCreate() override;

protected:
    void OnCreate() override;
    void OnUpdate() override;

private:
    void FollowControl();

    engine::Handle<net::NetworkedObject> _networked;
    bool _hasLocalControl = false;
    bool _hasLookedAtControl = false;
};

// One position and rotation of a received stream in world space. Not well
// formed when the values are of the wrong kind; not usable when a number is
// not finite or the rotation is zero.
struct ReceivedPose {
    bool IsUsable = false;
    bool IsWellFormed = false;
    net::NetworkPose World;
};
ReceivedPose ReadReferencePose(net::StreamReader& stream, const engine::SceneObject* reference);
void WriteReferencePose(net::StreamWriter& stream, const engine::SceneObject& object,
                        const engine::SceneObject* reference);

}  // namespace vellumbra
