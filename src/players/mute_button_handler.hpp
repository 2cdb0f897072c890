#pragma once

#include "platform/engine.hpp"
#include "platform/voice.hpp"

namespace vellumbra {

// The room's microphone button: switches the primary recorder's transmission
// on and off while the voice connection is joined, and paints the button in
// the active colour while transmitting. Before the first press it shows the
// normal colour.
class MuteButtonHandler : public engine::Component {
public:
    engine::Handle<voice::VoiceConnection> _voiceNetwork;
    engine::Vector4 _normalColor{1.0f, 1.0f, 1.0f, 1.0f};
    engine::Vector4 _activeColor{0.3f, 0.85f, 0.4f, 1.0f};
    engine::Handle<engine::ImageElement> _myImage;

    void ToggleMute();

protected:
    void OnStart() override;

private:
    void Paint(const engine::Vector4& color);

    engine::Handle<engine::Button> _myButton;
};

}  // namespace vellumbra
