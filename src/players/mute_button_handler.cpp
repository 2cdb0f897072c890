/*
 * A click runs ToggleMute, which flips the recorder's transmit flag and repaints the image to
 * match; without a joined connection or a primary recorder it changes nothing.
 */
#include "players/mute_button_handler.hpp"

namespace vellumbra {

void MuteButtonHandler::OnStart() {
    _myButton = Object().GetComponent<engine::Button>();
    Paint(_normalColor);
    if (_myButton) {
        _myButton->AddClickAction([this] { ToggleMute(); }, this);
    }
}

void MuteButtonHandler::Paint(const engine::Vector4& color) {
    if (_myImage) {
        _myImage->Color = color;
    }
}

void MuteButtonHandler::ToggleMute() {
    if (!_voiceNetwork || !_voiceNetwork->IsJoined()) {
        return;
    }
    engine::Handle<voice::Recorder> recorder = _voiceNetwork->PrimaryRecorder();
    if (!recorder) {
        return;
    }
    // The recorder's own state decides, not the colour shown or a flag kept here.
    if (recorder->IsTransmitting()) {
        recorder->TransmitEnabled = false;
        Paint(_normalColor);
    } else {
        recorder->TransmitEnabled = true;
        Paint(_activeColor);
    }
}

}  // namespace vellumbra
