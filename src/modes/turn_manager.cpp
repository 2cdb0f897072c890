/*
 * Turns a shared object about its up axis for a random few seconds and streams its pose to the
 * room. A press asks for ownership and starts a routine, which checks MayTurn before each step;
 * OnOwnerChanged ends running routines by raising a counter when the owner becomes another peer.
 * The stream methods carry the pose relative to the session's reference object, so peers whose
 * reference stands elsewhere still see matching places.
 */
#include "modes/turn_manager.hpp"

#include "session/experience_manager.hpp"

namespace vellumbra {

void TurnManager::OnCreate() {
    _networked = Object().GetComponent<net::NetworkedObject>();
    if (!_networked) {
        GetDevice().GetLog().Warning(
            "TurnManager on \"{}\" has no networked object; the bottle is not shared",
            Object().Name());
        return;
    }
    engine::Handle<TurnManager> self(this);
    _ownerSubscription = _networked->OwnerChanged.Subscribe(
        [self](std::int32_t owner, std::int32_t) { self->OnOwnerChanged(owner); }, this);
}

void TurnManager::OnDestroy() {
    if (_networked) {
        _networked->OwnerChanged.Unsubscribe(_ownerSubscription);
    }
}

void TurnManager::OnStart() {
    if (_spinButton) {
        engine::Handle<TurnManager> self(this);
        _spinButton->AddClickAction([self] { self->SpinBottle(); }, this);
    }
}

void TurnManager::SpinBottle() {
    if (_networked && !_networked->IsMine()) {
        // The flag lets the spin run before the server has answered. If the request fails at once
        // it stays false, and the routine ends without a step unless control arrives during the
        // wait.
        _isRequestPending = static_cast<bool>(_networked->RequestOwnership());
    }
    StartRoutine(BottleSpinner());
}

void TurnManager::OnOwnerChanged(std::int32_t owner) {
    const std::int32_t local = _networked ? _networked->LocalPeer() : 0;
    if (owner == local) {
        _isRequestPending = false;
        return;
    }
    // Another peer was granted control after (or before) this one asked: its
    // stream is what everyone sees, and a spin here would fight it.
    _isRequestPending = false;
    ++_lostControlCount;
}

bool TurnManager::MayTurn(std::uint64_t generation) const {
    if (generation != _lostControlCount) {
        return false;
    }
    // Without a networked object no owner change reaches this component, so the spin is local and
    // runs its full length.
    return !_networked || _networked->IsControlledLocally() || _isRequestPending;
}

engine::Routine TurnManager::BottleSpinner() {
    // Taken before the wait, so that control lost during those 0.4 s cancels the spin as well.
    const std::uint64_t generation = _lostControlCount;
    // Presses can overlap, so this is a count: the end of one routine must not hide another still
    // running from OnReadStream.
    ++_runningSpins;
    co_await engine::WaitSeconds{WAIT_SECONDS};
    float t = 0.0f;
    const float duration = GetDevice().GetRandom().Range(SHORTEST_SPIN, LONGEST_SPIN);
    while (t < duration && MayTurn(generation)) {
        // Counted per frame, not per second: the step starts and ends at 0
        // and peaks at D * D * _speed / 4 degrees when t = D / 2.
        if (_spinObject) {
            // With _speed = 10 the largest step is 10 degrees for D = 2 and 40 degrees for D = 4.
            const float degrees = (duration - t) * t * _speed;
            _spinObject->SetRotation(_spinObject->Rotation() *
                                     engine::math::AngleAxis(degrees, engine::Vector3(0, 1, 0)));
        }
        t += static_cast<float>(GetDevice().GetClock().DeltaTime());
        co_await engine::NextFrame{};
    }
    --_runningSpins;
}

engine::SceneObject* TurnManager::Reference() const {
    auto session = ExperienceManager::Instance(GetDevice());
    return session ? session->ReferenceObject.Get() : nullptr;
}

void TurnManager::OnWriteStream(net::StreamWriter& stream) {
    engine::SceneObject* reference = Reference();
    if (!_spinObject || reference == nullptr) {
        return;
    }
    net::NetworkPose pose =
        net::ToReferenceSpace(*reference, _spinObject->Position(), _spinObject->Rotation());
    stream.Write(pose.Position);
    stream.Write(pose.Rotation);
}

void TurnManager::OnReadStream(net::StreamReader& stream) {
    // Read in the order OnWriteStream wrote them. If either value is missing, the bottle keeps its
    // pose.
    std::optional<engine::Vector3> position = stream.ReadVector();
    std::optional<engine::Quaternion> rotation = stream.ReadRotation();
    if (!position || !rotation) {
        return;
    }
    if (!net::IsUsablePose(*position, *rotation)) {
        GetDevice().GetLog().Warning("Bottle pose from peer {} is not usable; ignored",
                                     stream.Sender());
        return;
    }
    engine::SceneObject* reference = Reference();
    // A spin of this peer's own, on its way to control, leads until the
    // server settles the owner.
    if (!_spinObject || reference == nullptr || (_runningSpins > 0 && _isRequestPending)) {
        return;
    }
    net::NetworkPose world =
        net::FromReferenceSpace(*reference, {*position, glm::normalize(*rotation)});
    _spinObject->SetPosition(world.Position);
    _spinObject->SetRotation(world.Rotation);
}

}  // namespace vellumbra
