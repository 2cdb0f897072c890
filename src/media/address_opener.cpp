/*
 * Hands web addresses to the desktop through xdg-open, or just records them in Record mode. Open
 * checks the address, starts the launcher without waiting for it and remembers its process id. A
 * hook in the Input phase then collects the launchers that have ended, so that they do not remain
 * as zombies.
 */
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "vellumbra/media/address_opener.hpp"

#include "vellumbra/engine/log.hpp"
#include "vellumbra/engine/text.hpp"

extern char** environ;

namespace vellumbra::media {

namespace {

// Addresses come from scene settings; anything longer is not a web page we link.
constexpr std::size_t MAXIMUM_ADDRESS_LENGTH = 2048;

std::string_view SchemeEnd(std::string_view address) {
    if (engine::StartsWithIgnoringCase(address, "https://")) {
        return address.substr(8);
    }
    if (engine::StartsWithIgnoringCase(address, "http://")) {
        return address.substr(7);
    }
    return {};
}

}  // namespace

bool IsOpenableAddress(std::string_view address) {
    if (address.size() > MAXIMUM_ADDRESS_LENGTH || SchemeEnd(address).empty()) {
        return false;
    }
    return std::none_of(address.begin(), address.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass, so UTF-8 text is accepted; spaces, control characters and DEL
        // are not.
        return byte <= 0x20 || byte == 0x7f;
    });
}

AddressOpener::AddressOpener(engine::Device& device) : _device(device) {
    _hook = _device.AddPhaseHook(engine::FramePhase::Input, [this] { ReapFinished(); });
}

AddressOpener::~AddressOpener() {
    // The hook captures this, so it must be gone before the object is.
    _device.RemovePhaseHook(engine::FramePhase::Input, _hook);
    ReapFinished();
}

engine::Status AddressOpener::Open(std::string_view address) {
    if (!IsOpenableAddress(address)) {
        std::string shown(address.substr(0, 200));
        std::replace_if(
            shown.begin(), shown.end(),
            [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }, '?');
        std::string reason = "Refused to open \"" + shown +
                             "\": only http:// and https:// addresses without spaces are opened";
        _device.GetLog().Warning(reason);
        return engine::Error{std::move(reason)};
    }
    if (_mode == Mode::Record) {
        _opened.emplace_back(address);
        return engine::Status::Ok();
    }

    std::string program = "xdg-open";
    std::string argument(address);
    // The address is one element of the argument array and no shell parses it, so characters such
    // as & or ; keep no special meaning.
    char* arguments[] = {program.data(), argument.data(), nullptr};
    pid_t launcher = 0;
    const int failed =
        posix_spawnp(&launcher, program.c_str(), nullptr, nullptr, arguments, environ);
    // posix_spawnp returns the error number itself, which is why strerror gets this value and not
    // errno.
    if (failed != 0) {
        std::string reason =
            "Could not start xdg-open for \"" + argument + "\": " + std::strerror(failed);
        _device.GetLog().Warning(reason);
        return engine::Error{std::move(reason)};
    }
    _launchers.push_back(launcher);
    return engine::Status::Ok();
}

void AddressOpener::ReapFinished() {
    // Never blocks: a launcher still running is asked again next frame.
    std::erase_if(_launchers, [](pid_t launcher) {
        int status = 0;
        const pid_t reaped = waitpid(launcher, &status, WNOHANG);
        // waitpid gives 0 while the launcher runs, which keeps the entry. ECHILD means there is no
        // such child left to wait for, so the entry is dropped too.
        return reaped == launcher || (reaped < 0 && errno == ECHILD);
    });
}

}  // namespace vellumbra::media
