#include "ui/webpage_button_handler.hpp"

namespace vellumbra {

void WebpageButtonHandler::OnStart() {
    _myButton = Object().GetComponent<engine::Button>();
    if (!_myButton) {
        GetDevice().GetLog().Warning("WebpageButtonHandler on \"{}\" has no button to listen to",
                                     Object().Name());
        return;
    }
    _myButton->AddClickAction(
        [this] {
            // The opener logs a refusal; the scene decides how to tell the user.
            if (engine::Status opened = GetDevice().Service<AddressOpener>().Open(_webpage);
                !opened) {
                OpenFailed.Raise(opened.ErrorMessage());
            }
        },
        this);
}

}  // namespace vellumbra
