#pragma once

#include <cstdint>

#include "platform/engine.hpp"
#include "platform/room.hpp"

namespace vellumbra {

// A spinning bottle that picks whose turn it is, on a networked object of the
// room scene that any peer may take over. The presser takes ownership and
// spins the bottle on its own device; the controlling peer streams the
// bottle's pose relative to the room, and the others copy it as it arrives.
class TurnManager : public engine::Component, public net::StreamObserver {
public:
    engine::Handle<engine::Button> _spinButton;
    // The bottle; it turns about its own up axis.
    engine::Handle<engine::SceneObject> _spinObject;
    // Spin rate factor: the per-frame step in degrees is (D - t) * t * _speed.
    float _speed = 10.0f;

    static constexpr float WAIT_SECONDS = 0.4f;
    static constexpr float SHORTEST_SPIN = 2.0f;
    static constexpr float LONGEST_SPIN = 4.0f;

    // The spin button's action: asks for ownership and begins a spin here.
    void SpinBottle();

    void OnWriteStream(net::StreamWriter& stream) override;
    void OnReadStream(net::StreamReader& stream) override;

protected:
    void OnCreate() override;
    void OnStart() override;
    void OnDestroy() override;

private:
    // One spin: waits, draws its length, then turns the bottle every frame.
    engine::Routine BottleSpinner();
    // A spin turns the bottle while this peer controls it or its own request
    // is still on its way; once another peer is granted control, the
    // routines already running stop for good.
    bool MayTurn(std::uint64_t generation) const;
    void OnOwnerChanged(std::int32_t owner);
    engine::SceneObject* Reference() const;

    engine::Handle<net::NetworkedObject> _networked;
    engine::SubscriptionId _ownerSubscription;
    bool _isRequestPending = false;
    // Counts the times another peer won control; a routine turns only while
    // the count is the one it began with.
    std::uint64_t _lostControlCount = 0;
    int _runningSpins = 0;
};

}  // namespace vellumbra
