/*
 * Ties a networked player object to its voice. OnStart decides once whether the object is local: a
 * local one plays back the service's own decoded output, a remote one registers its peer as a
 * player and plays that peer's stream. The query methods combine the recorder, the connection and
 * the service's speaking state.
 */
#include "vellumbra/voice/voice_view.hpp"

#include <vellumbra/engine/device.hpp>
#include <vellumbra/engine/scene_object.hpp>
#include <vellumbra/room/networked_object.hpp>
#include <vellumbra/room/room_service.hpp>

#include "vellumbra/voice/voice_connection.hpp"
#include "vellumbra/voice/voice_service.hpp"

namespace vellumbra::voice {

void VoiceView::OnCreate() {
    _source = Object().GetComponent<engine::AudioSource>();
    if (!_source) {
        _source = Object().AddComponent<engine::AudioSource>();
    }
    // Inactive children count too, so a recorder that is switched off at creation is still found.
    _recorder = Object().GetComponentInChildren<Recorder>(engine::Inactive::Include);
}

// Returns 0 for an object without a registered owner; the rest of the class reads 0 as no peer.
std::int32_t VoiceView::Peer() const {
    const net::NetworkedObject* networked = Object().GetComponent<net::NetworkedObject>().Get();
    return networked != nullptr && networked->IsRegistered() ? networked->Owner() : 0;
}

bool VoiceView::IsLocal() const {
    const net::NetworkedObject* networked = Object().GetComponent<net::NetworkedObject>().Get();
    return networked != nullptr && networked->IsRegistered() && networked->IsMine();
}

void VoiceView::OnStart() {
    VoiceService& service = GetDevice().Service<VoiceService>();
    if (IsLocal()) {
        _source->SetOutputProvider(
            [&service](std::span<float> window) { service.GetLocalOutput(window); });
        return;
    }
    _registeredPeer = Peer();
    // Kept so that OnDestroy releases exactly the peer added here, whatever Peer() returns by
    // then.
    if (_registeredPeer != 0) {
        service.AddPlayer(_registeredPeer);
        // A local copy lets the provider capture the number instead of this view.
        const std::int32_t peer = _registeredPeer;
        _source->SetOutputProvider(
            [&service, peer](std::span<float> window) { service.GetPeerOutput(peer, window); });
    }
}

void VoiceView::OnDestroy() {
    if (_registeredPeer != 0 && GetDevice().HasService<VoiceService>()) {
        GetDevice().Service<VoiceService>().RemovePlayer(_registeredPeer);
    }
}

bool VoiceView::IsRecorderInUse() const {
    if (!IsLocal() || !_recorder) {
        return false;
    }
    engine::Device& device = GetDevice();
    if (!device.HasService<VoiceService>()) {
        return false;
    }
    const VoiceConnection* connection = device.Service<VoiceService>().ConnectionFor();
    // A recorder on the player is in use only if the connection has it as primary; merely having
    // one is not enough.
    return connection != nullptr && connection->PrimaryRecorder().Get() == _recorder.Get();
}

bool VoiceView::IsRecording() const {
    return IsRecorderInUse() && _recorder->IsTransmitting();
}

bool VoiceView::IsSpeaking() const {
    engine::Device& device = GetDevice();
    if (!device.HasService<VoiceService>()) {
        return false;
    }
    const VoiceService& service = device.Service<VoiceService>();
    // The local player must also be recording through its own recorder, since the service's flag
    // covers whichever recorder is primary.
    return IsLocal() ? IsRecording() && service.IsLocalSpeaking() : service.IsSpeaking(Peer());
}

}  // namespace vellumbra::voice
