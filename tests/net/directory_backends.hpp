#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>
#include <vellumbra/net/directory/room_directory.hpp>

namespace vellumbra::net {

// One directory implementation under test: handles onto one shared state,
// and a clock the test moves.
class DirectoryBackend {
public:
    virtual ~DirectoryBackend() = default;
    virtual std::unique_ptr<RoomDirectory> Handle() = 0;
    virtual std::int64_t NowMs() const = 0;
    // Moves the clock on; a real Redis is waited for instead.
    virtual void Advance(std::int64_t ms) = 0;
    // The lifetime cases give entries: short for a real Redis, whose clock
    // only real time moves.
    virtual std::int64_t LifetimeMs() const = 0;
    // False when the backend cannot be switched off and on.
    virtual bool SetReachable(bool reachable) = 0;
    // Takes a change notice on handle, waiting for it where delivery takes
    // time; false when none came.
    virtual bool WaitForNotice(RoomDirectory& handle) = 0;
};

struct DirectoryBackendFactory {
    std::string Name;
    // nullptr when the backend cannot run here; SkipReason says why.
    std::function<std::unique_ptr<DirectoryBackend>()> Create;
    std::function<std::string()> SkipReason;

    friend void PrintTo(const DirectoryBackendFactory& factory, std::ostream* out) {
        *out << factory.Name;
    }
};

// The in-memory directory, and a real Redis the test starts itself.
std::vector<DirectoryBackendFactory> DirectoryBackends();

}  // namespace vellumbra::net
