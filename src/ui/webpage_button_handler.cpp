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
            // A refused address is logged by the opener; the button does nothing else.
            (void)GetDevice().Service<AddressOpener>().Open(_webpage);
        },
        this);
}

}  // namespace vellumbra
