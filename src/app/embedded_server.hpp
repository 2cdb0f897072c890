#pragma once

#include <spdlog/sinks/sink.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vellumbra/engine/result.hpp>

#include "server/admin/server_runtime.hpp"

namespace vellumbra::app {

// Where the in-process room server's lines go besides standard error: a file
// that takes every line (none: no file), and whether standard error shows its
// info lines too or only warnings and errors.
struct EmbeddedServerLog {
    std::shared_ptr<spdlog::sinks::sink> File;
    bool Verbose = true;
};

// The room server run inside the client on 127.0.0.1, so that one command
// gives a working room. It serves on a thread of its own: the frame loop may
// stall (a window being dragged, a slow frame) without the server timing out
// the other windows that joined it.
class EmbeddedServer {
public:
    static constexpr const char* HOST = "127.0.0.1";

    // Binds the port on loopback; a port in use gives an error that says so
    // and how to join that server instead. Port 0 lets the system choose.
    // The admin listener takes the next port up (any free one with port 0);
    // when that one is busy the server runs without it. The listener
    // collects usage records into usageDatabase (empty: the server's default
    // place).
    static engine::Result<std::unique_ptr<EmbeddedServer>> Start(std::uint16_t port,
                                                                 std::string usageDatabase = {},
                                                                 EmbeddedServerLog log = {});
    // Stops serving and tells the connected peers.
    ~EmbeddedServer();
    EmbeddedServer(const EmbeddedServer&) = delete;
    EmbeddedServer& operator=(const EmbeddedServer&) = delete;

    std::uint16_t Port() const { return _port; }
    // 0 when the admin listener is off.
    std::uint16_t AdminPort() const { return _adminPort; }
    // Where devices post usage records; empty when the listener is off.
    std::string UsageEndpoint() const;

private:
    EmbeddedServer() = default;
    void Serve();

    std::unique_ptr<admin::ServerRuntime> _runtime;
    std::uint16_t _port = 0;
    std::uint16_t _adminPort = 0;
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

}  // namespace vellumbra::app
