/*
 * Switches the room's objects between AR and the other view modes and keeps the lock that its
 * highlight shows. One manager per device registers itself and follows two events: a mode change
 * runs SetEnvironment, and the lock button runs ToggleObjectLock. The free functions count the
 * peers in the room and turn that count into the room's rotation.
 */
#include "ar/ar_environment_manager.hpp"

#include <algorithm>

#include "ar/ar_mode_manager.hpp"
#include "ar/lock_button_handler.hpp"
#include "platform/room.hpp"

namespace vellumbra {

void AREnvironmentManager::OnCreate() {
    engine::Device& device = GetDevice();
    Shared& shared = device.State<Shared>();
    // A duplicate leaves before it subscribes, so each event reaches a single manager.
    if (shared.Instance) {
        Remove();
        return;
    }
    shared.Instance = engine::Handle<AREnvironmentManager>(this);

    if (_referenceObject) {
        _referenceObject->SetActive(true);
    }
    _isRefObjectLocked = true;
    _isRefObjectPlaced = false;
    ARModeManager::ARModeChanged(device).Subscribe<&AREnvironmentManager::SetEnvironment>(this);
    LockButtonHandler::ToggleLock(device).Subscribe<&AREnvironmentManager::ToggleObjectLock>(this);
}

void AREnvironmentManager::OnDestroy() {
    engine::Device& device = GetDevice();
    ARModeManager::ARModeChanged(device).Unsubscribe<&AREnvironmentManager::SetEnvironment>(this);
    LockButtonHandler::ToggleLock(device).Unsubscribe<&AREnvironmentManager::ToggleObjectLock>(
        this);
    // A removed component reads as gone through every handle, so Instance is
    // empty exactly when it named this manager (or nothing).
    Shared& shared = device.State<Shared>();
    // When a duplicate goes, Instance still names the live manager, and the subscribers of
    // OnScreenMode are kept.
    if (!shared.Instance) {
        shared.Instance.Reset();
        shared.OnScreenMode.Clear();
    }
}

void AREnvironmentManager::SetEnvironment() {
    engine::Device& device = GetDevice();
    if (CurrentViewMode(device) == ARModeManager::AR_MODE) {
        if (_screenEnvironment) {
            _screenEnvironment->SetActive(false);
        }
        if (_referenceObject) {
            _referenceObject->SetActive(false);
        }
        _isRefObjectLocked = true;
        _isRefObjectPlaced = false;
        SetReferenceHighlight();
        return;
    }

    // The lock is left as it was here; only the AR branch resets it.
    if (_screenEnvironment) {
        _screenEnvironment->SetActive(true);
    }
    if (_referenceObject) {
        _referenceObject->SetActive(true);
        _referenceObject->SetPositionAndRotation(engine::Vector3(0.0f),
                                                 PeerTurn(RoomPeerCount(device)));
    }
    // Raised after the room is shown and turned, so that subscribers find it in its final pose.
    OnScreenMode(device).Raise();
    _isRefObjectPlaced = true;
}

void AREnvironmentManager::ToggleObjectLock() {
    _isRefObjectLocked = !_isRefObjectLocked;
    SetReferenceHighlight();
}

void AREnvironmentManager::LockObject() {
    _isRefObjectLocked = true;
    SetReferenceHighlight();
}

void AREnvironmentManager::SetReferenceHighlight() {
    // Without children the index below would be -1. With three children the highlight is index 2,
    // so a child appended after it would be toggled in its place.
    if (!_referenceObject || _referenceObject->ChildCount() == 0) {
        return;
    }
    _referenceObject->Child(_referenceObject->ChildCount() - 1)->SetActive(!_isRefObjectLocked);
}

int RoomPeerCount(engine::Device& device) {
    if (!device.HasService<net::RoomService>()) {
        return 1;
    }
    net::RoomService& service = device.Service<net::RoomService>();
    if (!service.IsConfigured() || !service.Client().IsInRoom()) {
        return 1;
    }
    // An empty peer list still counts the local peer.
    return std::max(1, static_cast<int>(service.Client().Peers().size()));
}

// With the default minimum of 2, one peer gives no turn, two give -90 degrees and three give -135.
// A minimum of 1 would turn a lone peer by -45.
engine::Quaternion PeerTurn(int peerCount, int minimumPeers) {
    if (peerCount < minimumPeers) {
        return engine::math::Identity();
    }
    return engine::math::AngleAxis(-45.0f * static_cast<float>(peerCount), engine::math::UP);
}

}  // namespace vellumbra
