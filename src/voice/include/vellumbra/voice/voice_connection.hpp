#pragma once

#include <cstdint>
#include <vellumbra/engine/component.hpp>
#include <vellumbra/engine/handle.hpp>
#include <vellumbra/net/client/room_client.hpp>

#include "vellumbra/voice/recorder.hpp"

namespace vellumbra::voice {

// Where a device's voice connection stands. It joins the voice room of the
// room the room service is in, on its own.
enum class ConnectionState : std::uint8_t {
    // The device's room service has no connection settings: nothing to join.
    None = 0,
    // The room service is connecting to its server or joining a room.
    Connecting,
    // In the voice room of the current room.
    Joined,
    // In no voice room: the server link is down, or the room service is in the
    // lobby or leaving its room.
    Disconnected,
};

// The room's voice connection, one object in the room scene. Its primary
// recorder is the local player's microphone, the only one whose sound it
// sends. From its start it hands the room's voice frames and departures to
// the device's VoiceService; with it go the room's voice streams.
class VoiceConnection : public engine::Component, private net::RoomListener {
public:
    // Empty until a recorder is set, and again at once when that recorder is
    // removed or its object destroyed.
    engine::Handle<Recorder> PrimaryRecorder() const { return _primaryRecorder; }
    // Makes `recorder`, a component of this device, the primary recorder,
    // replacing the previous one. A recorder already removed clears it.
    void SetPrimaryRecorder(Recorder& recorder);
    void ClearPrimaryRecorder() { _primaryRecorder.Reset(); }

    // Read from the device's room service at each call; None while the device
    // has no configured room service (reading never makes one).
    ConnectionState State() const;
    bool IsJoined() const { return State() == ConnectionState::Joined; }

protected:
    void OnStart() override;
    void OnDestroy() override;

private:
    void OnVoice(const net::Bytes& frame, std::int32_t sender) override;
    void OnPeerLeft(const net::PeerInfo& peer, bool inactive) override;
    void OnLeft() override;
    void OnDisconnected(net::DisconnectCause cause) override;

    engine::Handle<Recorder> _primaryRecorder;
};

}  // namespace vellumbra::voice
