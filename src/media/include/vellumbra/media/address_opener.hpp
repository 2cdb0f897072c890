#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "vellumbra/engine/device.hpp"
#include "vellumbra/engine/result.hpp"

namespace vellumbra::media {

// Opens web addresses in the system browser (`device.Service<AddressOpener>()`).
// On the desktop it starts `xdg-open` with the address as its one argument,
// without a shell, and does not wait for it; finished launchers are reaped at
// each frame's Input step and when the service goes. Only http:// and https://
// addresses are opened: anything else could name a local file or a handler.
class AddressOpener {
public:
    enum class Mode {
        Launch,  // start the system browser
        Record,  // keep the addresses in Opened(), start nothing (tests, headless)
    };

    explicit AddressOpener(engine::Device& device);
    ~AddressOpener();
    AddressOpener(const AddressOpener&) = delete;
    AddressOpener& operator=(const AddressOpener&) = delete;

    Mode GetMode() const { return _mode; }
    void SetMode(Mode mode) { _mode = mode; }

    // Opens `address`, or refuses it with a warning in the device's log and an
    // error saying why: not http:// or https://, control characters or spaces
    // in it, or the launcher could not be started. Returns once the launcher
    // is started; whether the browser then shows the page is not reported.
    engine::Status Open(std::string_view address);

    // Every address accepted in Record mode, in order.
    const std::vector<std::string>& Opened() const { return _opened; }
    // Launchers started and not reaped yet.
    std::size_t RunningLaunchers() const { return _launchers.size(); }

private:
    void ReapFinished();

    engine::Device& _device;
    engine::SubscriptionId _hook;
    Mode _mode = Mode::Launch;
    std::vector<std::string> _opened;
    std::vector<pid_t> _launchers;
};

// Whether `address` is one AddressOpener opens: http:// or https:// (the
// scheme in any case) followed by at least one character, and no spaces or
// control characters anywhere.
bool IsOpenableAddress(std::string_view address);

}  // namespace vellumbra::media
