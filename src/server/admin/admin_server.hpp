#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vellumbra/engine/result.hpp>
#include <vellumbra/net/log.hpp>
#include <vellumbra/net/server/server_metrics.hpp>

#include "server/admin/admin_board.hpp"
#include "server/admin/admin_token.hpp"

namespace vellumbra::admin {

// The operator's HTTP listener: health, readiness, metrics, the rooms as
// JSON, the room and peer controls behind the bearer token, and the usage
// collector when one is given. It serves on threads of its
// own and reads the room server only through the board and the metrics,
// which must outlive it. The log sink is called from
// the listener's threads.
class UsageCollector;

class AdminServer {
public:
    struct Config {
        std::string Bind = "127.0.0.1";
        // 0 lets the system choose (see Port()).
        std::uint16_t Port = 0;
        AdminToken Token;
        // Serves POST /usage and GET /api/usage when set; it must outlive the listener.
        UsageCollector* Usage = nullptr;
    };

    static engine::Result<std::unique_ptr<AdminServer>> Start(Config config, AdminBoard& board,
                                                              const net::ServerMetrics& metrics,
                                                              net::LogSink log = {});
    // Stops listening and waits for the requests in flight.
    ~AdminServer();
    AdminServer(const AdminServer&) = delete;
    AdminServer& operator=(const AdminServer&) = delete;

    std::uint16_t Port() const;

private:
    struct Impl;
    explicit AdminServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> _impl;
};

}  // namespace vellumbra::admin
