/*
 * Shows the pick highlight of an object and eases a shared one onto its snap volume's grid after
 * release. ObjectPicker sets the pick flags and calls SnapObject when a hold ends. SnapObject
 * finds the grid point for the object's true centre and starts SnapLerp, which glides the object
 * there and then squares it with the volume in two turns. For the turns, the object hangs under
 * its own pivot child; RestoreHierarchy undoes that swap when the snap ends, is stopped or is cut
 * short.
 */
#include "objects/picked_object_handler.hpp"

#include <cmath>

#include "objects/snap_volume.hpp"

namespace vellumbra {

namespace {

using engine::Quaternion;
using engine::Vector3;

const engine::Vector4 CENTER_MARKER_COLOR{1.0f, 0.0f, 1.0f, 1.0f};
const engine::Vector4 ORIGIN_MARKER_COLOR{0.0f, 1.0f, 1.0f, 1.0f};
constexpr float MARKER_RADIUS = 0.01f;
constexpr float AXIS_LENGTH = 0.1f;
// Slack for the absolute cosines that SnapRotationAbout compares.
constexpr float AXIS_TIE_TOLERANCE = 1e-5f;

}  // namespace

void PickedObjectHandler::OnCreate() {
    engine::SceneObject* parent = Object().Parent();
    if (IsShared) {
        NetworkedObject = Object().GetComponent<net::NetworkedObject>();
    } else if (parent != nullptr && parent->Parent() != nullptr) {
        NetworkedObject = parent->Parent()->GetComponent<net::NetworkedObject>();
    }
    // Recorded once, so being carried under a picker does not change it. An object created without
    // a parent glides in a snap but makes no turns.
    if (parent != nullptr) {
        _originalParent = parent->Self();
    }
}

void PickedObjectHandler::OnStart() {
    if (engine::Handle<engine::Renderer> renderer = TintedRenderer()) {
        _baseColor =
            renderer->SharedMaterial() ? renderer->SharedMaterial()->Color : engine::Vector4(1.0f);
    }
    if (ShowOutline) {
        if (auto outline = Object().GetComponent<engine::Outline>()) {
            outline->SetEnabled(false);
        }
    }
    if (IsShared) {
        _myNetworkedObject = Object().GetComponent<net::NetworkedObject>();
    }
    ShouldSnapObject = false;
    _pivotObject = GetWorld().CreateObject(Object().Name() + PIVOT_SUFFIX, &Object());
    _pivotObject->SetLocalRotation(engine::math::Identity());
    _pivotObject->SetLocalPosition(_actualCenter);
    UpdateActualPosition();
}

// Offset leads from the true centre to the object's origin, so a grid point plus Offset is where
// the origin must go. With the origin at x = 2 and the centre at 2.5, Offset is -0.5; for a grid
// point at 3 the origin goes to 2.5. It holds only for the current rotation.
void PickedObjectHandler::UpdateActualPosition() {
    ActualPosition = Object().TransformPoint(_actualCenter);
    Offset = Object().Position() - ActualPosition;
}

void PickedObjectHandler::OnUpdate() {
    UpdateActualPosition();
    engine::Device& device = GetDevice();
    if (!device.IsDevelopmentEditor()) {
        return;
    }
    engine::DebugDraw& draw = device.Service<engine::DebugDraw>();
    const engine::SceneObject& object = Object();
    draw.DrawSphere(ActualPosition, MARKER_RADIUS, CENTER_MARKER_COLOR);
    draw.DrawSphere(object.Position(), MARKER_RADIUS, ORIGIN_MARKER_COLOR);
    draw.DrawLine(object.Position(), object.Position() + object.Right() * AXIS_LENGTH,
                  {1, 0, 0, 1});
    draw.DrawLine(object.Position(), object.Position() + object.Up() * AXIS_LENGTH, {0, 1, 0, 1});
    draw.DrawLine(object.Position(), object.Position() + object.Forward() * AXIS_LENGTH,
                  {0, 0, 1, 1});
}

void PickedObjectHandler::OnDisable() {
    // A snap cut short by deactivation would leave the object hanging under
    // its pivot: put the hierarchy back as it was before the snap.
    if (_snap) {
        _snap = {};
        RestoreHierarchy();
        ResumePhysics();
    }
}

void PickedObjectHandler::ResumePhysics() const {
    // A held object stays kinematic, and so does one that another peer controls.
    if (HasPhysics && !IsPicked) {
        SetKinematic(!(_myNetworkedObject && _myNetworkedObject->IsControlledLocally()));
    }
}

engine::Handle<engine::Renderer> PickedObjectHandler::TintedRenderer() const {
    return Object().GetComponent<engine::Renderer>();
}

void PickedObjectHandler::ActivatePickViz() {
    if (ShowHighlight) {
        if (auto renderer = TintedRenderer()) {
            renderer->Material()->Color = _highlightColor;
        }
    }
    if (ShowOutline) {
        if (auto outline = Object().GetComponent<engine::Outline>()) {
            outline->SetEnabled(true);
        }
    }
}

void PickedObjectHandler::DeactivatePickViz() {
    if (ShowHighlight) {
        if (auto renderer = TintedRenderer()) {
            // This is the colour read in OnStart, not the one in use just before the highlight.
            renderer->Material()->Color = _baseColor;
        }
    }
    if (ShowOutline) {
        if (auto outline = Object().GetComponent<engine::Outline>()) {
            outline->SetEnabled(false);
        }
    }
}

engine::Handle<engine::PhysicsBody> PickedObjectHandler::Body() const {
    return Object().GetComponent<engine::PhysicsBody>();
}

void PickedObjectHandler::SetKinematic(bool kinematic) const {
    if (auto body = Body()) {
        body->SetKinematic(kinematic);
    }
}

// A shared object answers for itself; any other relies on its grandparent's networked object,
// found in OnCreate.
engine::Handle<net::NetworkedObject> PickedObjectHandler::DecidingNetworkedObject() const {
    return IsShared ? Object().GetComponent<net::NetworkedObject>() : NetworkedObject;
}

void PickedObjectHandler::SnapObject() {
    if (!IsShared) {
        return;
    }
    if (!_myNetworkedObject || !_myNetworkedObject->IsControlledLocally() || IsPicked ||
        !ShouldSnapObject || !SnapVolume) {
        return;
    }
    UpdateActualPosition();
    const std::optional<Vector3> closest = FindClosestPosition(ActualPosition);
    if (!closest) {
        // Moving the true centre to the world origin would throw the object
        // out of the room: it stays where it was put down.
        GetDevice().GetLog().Info(
            "No grid point of \"{}\" within {} of \"{}\"; it stays where it is", SnapVolume->Name(),
            MAX_SNAP_DISTANCE, Object().Name());
        return;
    }
    _snapPosition = *closest + Offset;
    // A running snap must give the hierarchy back before a new one starts. StopSnap leaves the
    // body's kinematic state alone.
    StopSnap();
    // A simulated body would fall and tumble through the glide and the turns
    // and end off its grid point: physics waits until the snap is over.
    if (HasPhysics) {
        SetKinematic(true);
    }
    _snap = StartRoutine(SnapLerp());
}

std::optional<Vector3> PickedObjectHandler::FindClosestPosition(
    const Vector3& currentPosition) const {
    engine::Log& log = GetDevice().GetLog();
    const engine::Handle<vellumbra::SnapVolume> volume =
        SnapVolume ? SnapVolume->GetComponent<vellumbra::SnapVolume>()
                   : engine::Handle<vellumbra::SnapVolume>{};
    if (!volume || !volume->_collider) {
        log.Warning("\"{}\" has no snap volume with a box to snap to", Object().Name());
        return std::nullopt;
    }
    return FindClosestGridPoint(volume->Grid(), currentPosition, GridSearchOptions{}, log);
}

// The world origin stands for "none found" here, so callers that must tell the two apart need
// FindClosestPosition.
Vector3 PickedObjectHandler::GetClosestPosition(const Vector3& currentPosition) const {
    return FindClosestPosition(currentPosition).value_or(Vector3(0.0f));
}

void PickedObjectHandler::SnapRotationY() {
    SnapRotationAbout(SnapVolume ? SnapVolume->Up() : engine::math::UP);
}

void PickedObjectHandler::SnapRotationX() {
    SnapRotationAbout(SnapVolume ? SnapVolume->Right() : engine::math::RIGHT);
}

// Sets _snapRotation so that the object's own axis nearest to the given one, in either direction,
// lies along it. Tilted 30° about forward, an object has cosines of about 0.5, 0.87 and 0 for
// right, up and forward against the volume's up, so up is chosen and turned back by 30°. On a tie
// the rotation stays as it is.
void PickedObjectHandler::SnapRotationAbout(const Vector3& axis) {
    const Quaternion q0 = Object().Rotation();
    const Vector3 right = engine::math::Right(q0);
    const Vector3 up = engine::math::Up(q0);
    const Vector3 forward = engine::math::Forward(q0);
    const float a = std::abs(glm::dot(right, axis));
    const float b = std::abs(glm::dot(up, axis));
    const float c = std::abs(glm::dot(forward, axis));
    // "Larger" means by more than rounding: an object turned exactly 45°
    // has two axes equally aligned, and float noise must not pick one.
    auto exceeds = [](float x, float y) { return x > y + AXIS_TIE_TOLERANCE; };
    Vector3 aligned;
    if (exceeds(a, b) && exceeds(a, c)) {
        aligned = right;
    } else if (exceeds(b, a) && exceeds(b, c)) {
        aligned = up;
    } else if (exceeds(c, b) && exceeds(c, a)) {
        aligned = forward;
    } else {
        _snapRotation = q0;
        return;
    }
    // The sign keeps the turn short: an object nearly upside down is squared upside down instead
    // of being flipped over.
    const float sign = glm::dot(aligned, axis) >= 0.0f ? 1.0f : -1.0f;
    _snapRotation = engine::math::FromToRotation(aligned, sign * axis) * q0;
}

void PickedObjectHandler::StopSnap() {
    if (_snap) {
        StopRoutine(_snap);
        _snap = {};
        RestoreHierarchy();
    }
}

void PickedObjectHandler::RestoreHierarchy() {
    if (!_pivotObject) {
        return;
    }
    // The object leaves the pivot before the pivot goes back under it, or each would be the
    // other's parent. An object already moved elsewhere keeps its parent.
    if (_originalParent && Object().Parent() == _pivotObject.Get()) {
        Object().SetParent(_originalParent.Get());
    }
    if (_pivotObject->Parent() != &Object()) {
        _pivotObject->SetParent(&Object());
    }
    _pivotObject->SetLocalRotation(engine::math::Identity());
    _pivotObject->SetLocalPosition(_actualCenter);
}

// The target runs when the turn begins, so the second turn is measured from the result of the
// first. It reads the object's rotation, which the pivot shares at that moment.
engine::Routine PickedObjectHandler::Turn(void (PickedObjectHandler::*target)()) {
    const Quaternion start = _pivotObject->Rotation();
    double t = 0.0;
    (this->*target)();
    while (t < SNAP_STEP_SECONDS) {
        _pivotObject->SetRotation(
            engine::math::Nlerp(start, _snapRotation, static_cast<float>(t / SNAP_STEP_SECONDS)));
        t += GetDevice().GetClock().DeltaTime();
        co_await engine::NextFrame{};
    }
    // The loop ends at whatever frame passes the step time, so the exact end rotation is set here.
    _pivotObject->SetRotation(_snapRotation);
}

engine::Routine PickedObjectHandler::SnapLerp() {
    engine::SceneObject& object = Object();
    const Vector3 start = object.Position();
    double t = 0.0;
    while (t < SNAP_STEP_SECONDS) {
        object.SetPosition(start +
                           (_snapPosition - start) *
                               engine::math::Clamp01(static_cast<float>(t / SNAP_STEP_SECONDS)));
        t += GetDevice().GetClock().DeltaTime();
        co_await engine::NextFrame{};
    }
    object.SetPosition(_snapPosition);
    co_await engine::WaitSeconds{SNAP_STEP_SECONDS};

    // The glide and the wait span many frames, so both handles are checked only now. The hierarchy
    // is still untouched, and only physics needs resuming.
    if (!_pivotObject || !_originalParent) {
        _snap = {};
        ResumePhysics();
        co_return;
    }
    // The pivot sits at the true centre with the object's rotation: turning it
    // turns the object about that centre, which stays on the grid point.
    _pivotObject->SetParent(_originalParent.Get());
    object.SetParent(_pivotObject.Get());
    co_await Turn(&PickedObjectHandler::SnapRotationY);
    co_await engine::WaitSeconds{SNAP_STEP_SECONDS};
    // With up already squared, this turn runs about the vertical of the volume and keeps the first
    // alignment.
    co_await Turn(&PickedObjectHandler::SnapRotationX);
    _snap = {};
    RestoreHierarchy();
    ResumePhysics();
}

}  // namespace vellumbra
