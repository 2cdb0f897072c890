#pragma once

#include <optional>

#include "platform/engine.hpp"
#include "platform/room.hpp"

namespace vellumbra {

// The component of every pickable object (tag "pickable", with its collider on
// the same object, under a parent). It shows the selection (a tint, an
// outline), tracks the object's true centre, and snaps a shared object onto
// its snap volume's grid when the picker lets go: a 0.1 s glide that brings
// the true centre onto the nearest grid point, then two 0.1 s turns about that
// centre that line the object's axes up with the volume's. A shared object has
// a networked object of its own; a non-shared one belongs to the networked
// object on its grandparent and never snaps. Nothing here is sent: the pose
// stream of the controlling peer carries the result.
class PickedObjectHandler : public engine::Component {
public:
    static constexpr double SNAP_STEP_SECONDS = 0.1;
    // Only grid points nearer than this (world units) are snapped to.
    static constexpr float MAX_SNAP_DISTANCE = 1.0f;
    static constexpr const char* PIVOT_SUFFIX = "_pivot";

    // The networked object whose controlling peer may hold and snap this one:
    // its own when shared, otherwise its grandparent's. Set when created.
    engine::Handle<net::NetworkedObject> NetworkedObject;
    // Scene settings.
    bool ShowHighlight = true;
    bool ShowOutline = false;
    bool HasPhysics = true;
    bool IsShared = false;
    engine::Vector4 _highlightColor{1.0f, 0.9f, 0.3f, 1.0f};
    // The true centre, in the object's local space.
    engine::Vector3 _actualCenter{0.0f};

    // Set by the local picker while it highlights / holds the object.
    bool IsSelected = false;
    bool IsPicked = false;
    // Kept by the snap volumes: whether to snap on release, and onto which.
    bool ShouldSnapObject = false;
    engine::Handle<engine::SceneObject> SnapVolume;

    // World space, updated every frame: the true centre, and the object's
    // position minus it.
    engine::Vector3 ActualPosition{0.0f};
    engine::Vector3 Offset{0.0f};

    void ActivatePickViz();
    void DeactivatePickViz();
    // Snaps the object to its snap volume's grid when it is shared, controlled
    // here, not held, and marked by a volume.
    void SnapObject();
    // The grid point of SnapVolume nearest to the world point, or the zero
    // vector when none is nearer than 1 unit.
    engine::Vector3 GetClosestPosition(const engine::Vector3& currentPosition) const;
    // The same, empty when there is no such point (what SnapObject uses).
    std::optional<engine::Vector3> FindClosestPosition(
        const engine::Vector3& currentPosition) const;
    // The targets of the two turns of a snap: the object's axis nearest the
    // volume's up (right) axis turned onto it.
    void SnapRotationY();
    void SnapRotationX();
    const engine::Quaternion& SnapRotation() const { return _snapRotation; }
    const engine::Vector3& SnapPosition() const { return _snapPosition; }

    bool IsSnapping() const { return static_cast<bool>(_snap); }
    // Ends a running snap and puts the object back under its original parent
    // and the pivot back under the object, where they are in the world.
    void StopSnap();

    engine::Handle<engine::SceneObject> Pivot() const { return _pivotObject; }
    engine::Handle<engine::SceneObject> OriginalParent() const { return _originalParent; }
    // The physics body of the object, if any.
    engine::Handle<engine::PhysicsBody> Body() const;
    void SetKinematic(bool kinematic) const;
    // The networked object whose controller decides a hold: the object's own
    // when shared, otherwise NetworkedObject.
    engine::Handle<net::NetworkedObject> DecidingNetworkedObject() const;

protected:
    void OnCreate() override;
    void OnStart() override;
    void OnUpdate() override;
    void OnDisable() override;

private:
    engine::Routine SnapLerp();
    engine::Routine Turn(void (PickedObjectHandler::*target)());
    void SnapRotationAbout(const engine::Vector3& axis);
    void UpdateActualPosition();
    void RestoreHierarchy();
    // Simulated again where this peer controls the object, unless it is held.
    void ResumePhysics() const;
    engine::Handle<engine::Renderer> TintedRenderer() const;

    engine::Vector4 _baseColor{1.0f};
    engine::Handle<net::NetworkedObject> _myNetworkedObject;
    engine::Vector3 _snapPosition{0.0f};
    engine::Quaternion _snapRotation{1.0f, 0.0f, 0.0f, 0.0f};
    engine::Handle<engine::SceneObject> _originalParent;
    engine::Handle<engine::SceneObject> _pivotObject;
    engine::RoutineHandle _snap;
};

}  // namespace vellumbra
