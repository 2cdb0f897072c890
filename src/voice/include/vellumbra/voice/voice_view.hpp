#pragma once

#include <cstdint>
#include <vellumbra/engine/component.hpp>
#include <vellumbra/engine/handle.hpp>
#include <vellumbra/engine/render/audio_source.hpp>

#include "vellumbra/voice/recorder.hpp"

namespace vellumbra::voice {

// A player's voice as the features see it, on the player object next to its
// networked object and audio source: the audio source plays the player's
// voice (another peer's decoded voice, or one's own signal as sent, which is
// measured but never mixed into the speakers), and the view tells whether the
// player has a recorder in use, whether it transmits, and whether the player
// speaks.
class VoiceView : public engine::Component {
public:
    // The audio source whose output is this player's voice; found (or added)
    // at creation.
    engine::Handle<engine::AudioSource> Source() const { return _source; }
    // The player's peer number; 0 before the object is registered.
    std::int32_t Peer() const;
    // Only the local peer's player, while its recorder is the room's primary
    // recorder.
    bool IsRecorderInUse() const;
    // A recorder in use that transmits.
    bool IsRecording() const;
    // What the voice service reports for the player.
    bool IsSpeaking() const;

protected:
    void OnCreate() override;
    void OnStart() override;
    void OnDestroy() override;

private:
    bool IsLocal() const;

    engine::Handle<engine::AudioSource> _source;
    engine::Handle<Recorder> _recorder;
    std::int32_t _registeredPeer = 0;
};

}  // namespace vellumbra::voice
