#pragma once

#include <string>

#include "platform/browser.hpp"
#include "platform/engine.hpp"

namespace vellumbra {

// On a button: a click opens `_webpage` in the system browser through the
// device's AddressOpener, which refuses anything but http:// and https://.
class WebpageButtonHandler : public engine::Component {
public:
    // Scene setting: the address to open.
    std::string _webpage;
    // Raised, at once, with the reason when a click could not open the page
    // (a refused address, or no browser launcher installed), so that the
    // scene can tell the user instead of doing nothing.
    engine::Event<const std::string&> OpenFailed;

protected:
    void OnStart() override;

private:
    engine::Handle<engine::Button> _myButton;
};

}  // namespace vellumbra
