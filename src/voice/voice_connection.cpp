/*
 * Joins a device's room events to its VoiceService. OnStart attaches the connection and subscribes
 * to the room; voice frames then go to Receive, while departures and disconnects make the service
 * forget the streams concerned. OnDestroy undoes both links. State reduces the room client's
 * states to what voice needs to know.
 */
#include "vellumbra/voice/voice_connection.hpp"

#include <cassert>
#include <vellumbra/engine/device.hpp>
#include <vellumbra/room/room_service.hpp>

#include "vellumbra/voice/voice_service.hpp"

namespace vellumbra::voice {

void VoiceConnection::SetPrimaryRecorder(Recorder& recorder) {
    assert(&recorder.GetDevice() == &GetDevice() &&
           "SetPrimaryRecorder: the recorder belongs to another device; give each device's "
           "voice connection a recorder of its own");
    // The assert disappears in builds with NDEBUG, so the check is repeated here. An unusable
    // recorder clears the previous choice rather than leaving it active.
    if (recorder.IsRemoved() || &recorder.GetDevice() != &GetDevice()) {
        _primaryRecorder.Reset();
        return;
    }
    _primaryRecorder = engine::Handle<Recorder>(&recorder);
}

void VoiceConnection::OnStart() {
    engine::Device& device = GetDevice();
    device.Service<VoiceService>().Attach(*this);
    if (device.HasService<net::RoomService>() &&
        device.Service<net::RoomService>().IsConfigured()) {
        device.Service<net::RoomService>().AddCallbacks(*this, *this);
    }
}

void VoiceConnection::OnDestroy() {
    engine::Device& device = GetDevice();
    // HasService keeps teardown from creating a service just to detach from it.
    if (device.HasService<VoiceService>()) {
        device.Service<VoiceService>().Detach(*this);
    }
    if (device.HasService<net::RoomService>()) {
        device.Service<net::RoomService>().RemoveCallbacks(*this);
    }
}

void VoiceConnection::OnVoice(const net::Bytes& frame, std::int32_t sender) {
    GetDevice().Service<VoiceService>().Receive(frame, sender);
}

void VoiceConnection::OnPeerLeft(const net::PeerInfo& peer, bool inactive) {
    (void)inactive;
    GetDevice().Service<VoiceService>().ForgetPeer(peer.Number);
}

void VoiceConnection::OnLeft() {
    // Streams belong to one room; the next one starts with new jitter buffers and warning counts.
    GetDevice().Service<VoiceService>().ForgetAll();
}

void VoiceConnection::OnDisconnected(net::DisconnectCause cause) {
    (void)cause;
    GetDevice().Service<VoiceService>().ForgetAll();
}

ConnectionState VoiceConnection::State() const {
    engine::Device& device = GetDevice();
    // HasService first: asking for the service would make one on a device
    // that never meant to reach a server.
    if (!device.HasService<net::RoomService>()) {
        return ConnectionState::None;
    }
    const net::RoomService& service = device.Service<net::RoomService>();
    if (!service.IsConfigured()) {
        return ConnectionState::None;
    }
    switch (service.Client().State()) {
        case net::ClientState::Connecting:
        case net::ClientState::Joining:
            return ConnectionState::Connecting;
        case net::ClientState::InRoom:
            return ConnectionState::Joined;
        // Connected means a server but no room, so no voice can flow and it counts as Disconnected
        // here.
        case net::ClientState::Disconnected:
        case net::ClientState::Connected:
        case net::ClientState::Leaving:
            break;
    }
    return ConnectionState::Disconnected;
}

}  // namespace vellumbra::voice
