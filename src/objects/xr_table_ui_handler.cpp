#include "objects/xr_table_ui_handler.hpp"

#include "ui/ui_fader.hpp"

namespace vellumbra {

void XRTableUIHandler::OnCreate() {
    _myButton = Object().GetComponent<engine::Button>();
    if (_myButton) {
        engine::Handle<XRTableUIHandler> self(this);
        _myButton->AddClickAction([self] { self->ToggleCanvas(); }, this);
    } else {
        GetDevice().GetLog().Warning("XRTableUIHandler on \"{}\" has no button", Object().Name());
    }
    if (_roomActionCanvas) {
        _roomActionCanvas->Object().SetActive(true);
    }
    _isCanvasActive = false;
}

void XRTableUIHandler::OnStart() {
    // Faded out whatever state the scene left the panel in; made active again
    // for a panel given after the creation step.
    if (_roomActionCanvas) {
        _roomActionCanvas->Object().SetActive(true);
        _roomActionCanvas->FadeOut();
    }
    _isCanvasActive = false;
}

void XRTableUIHandler::ToggleCanvas() {
    if (_roomActionCanvas) {
        if (_isCanvasActive) {
            _roomActionCanvas->FadeOut();
        } else {
            _roomActionCanvas->FadeIn();
        }
    }
    _isCanvasActive = !_isCanvasActive;
}

}  // namespace vellumbra
