#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vellumbra/engine/result.hpp>
#include <vellumbra/net/directory/room_cluster.hpp>
#include <vellumbra/net/log.hpp>
#include <vellumbra/net/server/server_core.hpp>
#include <vellumbra/net/server/server_options.hpp>
#include <vellumbra/net/transport/enet_transport.hpp>

#include "server/admin/admin_board.hpp"
#include "server/admin/admin_server.hpp"
#include "server/admin/usage_collector.hpp"

namespace vellumbra::admin {

// The room server with its operator's side: the core and its metrics, the
// UDP transport, and the admin listener that reads them through a board.
// The thread that calls RunPass is the room thread; everything but Port and
// AdminPort must be called from it.
class ServerRuntime {
public:
    // Binds the UDP port, then, unless the admin port is -1, opens the usage
    // database and starts the admin listener with the collector on it.
    // The log sink is called from the room thread and the listener's threads.
    static engine::Result<std::unique_ptr<ServerRuntime>> Start(net::ServerOptions options,
                                                                net::LogSink log);
    // Stops the listener first, then tells the peers still connected.
    ~ServerRuntime();
    ServerRuntime(const ServerRuntime&) = delete;
    ServerRuntime& operator=(const ServerRuntime&) = delete;

    // One pass: traffic (waiting up to waitMs for it), timers, replies, then
    // the operator's commands and the published view.
    void RunPass(std::uint32_t waitMs);
    // Refuses newcomers, says goodbye to every peer, and serves until their
    // connections are gone or `seconds` have passed.
    void Drain(double seconds);

    std::uint16_t Port() const { return _port; }
    // 0 when the admin listener is off.
    std::uint16_t AdminPort() const { return _adminPort; }
    const net::ServerMetrics& Metrics() const { return _metrics; }
    // The cluster membership; null when the server runs alone.
    const net::RoomCluster* Cluster() const { return _cluster.get(); }

    // The usage database the options name: --usage-db, else usage.sqlite3
    // in the data folder ($XDG_DATA_HOME/vellumbra-server when not given).
    static std::string UsageDatabasePath(const net::OperationsOptions& operations);

private:
    ServerRuntime() = default;

    net::ServerMetrics _metrics;
    std::unique_ptr<net::ServerCore> _core;
    std::unique_ptr<net::EnetServer> _server;
    // Detaches itself from the core, so it goes before it.
    std::unique_ptr<net::RoomCluster> _cluster;
    std::optional<std::string> _directoryProblem;
    AdminBoard _board;
    std::unique_ptr<UsageCollector> _usage;
    std::unique_ptr<AdminServer> _admin;
    std::uint16_t _port = 0;
    std::uint16_t _adminPort = 0;
};

}  // namespace vellumbra::admin
