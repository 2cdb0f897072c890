#pragma once

#include <string>
#include <vellumbra/engine/component.hpp>

namespace vellumbra::voice {

// A player's microphone as the voice service sees it: which source it records
// and whether it may transmit. It captures nothing yet; the room's
// VoiceConnection sends only what its primary recorder records.
class Recorder : public engine::Component {
public:
    // The transmit switch: while false the recorder sends nothing, although it
    // stays the primary recorder. Off from the start: no microphone goes out
    // before its user switches it on.
    bool TransmitEnabled = false;
    // The capture device to record from; empty for the device's default
    // microphone.
    std::string SourceName;

    // The switch is on and the recorder is enabled on an active object.
    bool IsTransmitting() const { return TransmitEnabled && IsActiveAndEnabled(); }
};

}  // namespace vellumbra::voice
