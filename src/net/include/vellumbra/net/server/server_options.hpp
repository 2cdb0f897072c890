#pragma once

#include <cstdint>
#include <string>
#include <vector>
#include <vellumbra/engine/result.hpp>
#include <vellumbra/net/server/server_core.hpp>
#include <vellumbra/net/transport/enet_transport.hpp>

namespace vellumbra::net {

// The operator's side of the server: the admin listener, the usage
// collector on it, the log and the shutdown.
struct OperationsOptions {
    std::string AdminBind = "127.0.0.1";
    // 0 lets the system choose; -1 turns the admin listener (and with it the
    // usage collector) off.
    std::int32_t AdminPort = 7351;
    // The bearer token of the admin write endpoints; $VELLUMBRA_ADMIN_TOKEN
    // when empty. With neither, those endpoints are refused.
    std::string AdminTokenFile;
    // Where the server keeps its files; empty: $XDG_DATA_HOME/vellumbra-server
    // (~/.local/share/vellumbra-server).
    std::string DataDir;
    // The usage collector's database; empty: usage.sqlite3 in DataDir.
    std::string UsageDb;
    // "text" or "json" (one JSON object a line).
    std::string LogFormat = "text";
    // Log to this file instead of standard output; SIGHUP reopens it.
    std::string LogFile;
    // SIGTERM refuses newcomers, says goodbye to every peer, and exits
    // within this many seconds.
    double DrainSeconds = 5.0;
};

// Membership of a cluster of servers that share one room directory. With no
// directory the server serves alone, as it always has.
struct ClusterOptions {
    // redis://HOST:PORT[/DB]; empty: no cluster.
    std::string Directory;
    // The file holding the Redis password; $VELLUMBRA_REDIS_PASSWORD when
    // empty. Never a flag's value, which the process list would show.
    std::string DirectoryPasswordFile;
    // Where clients reach this server, "host:port"; its name in the cluster.
    std::string PublicAddress;
    // The file holding the secret every server of the cluster signs its
    // redirect tickets with.
    std::string SecretFile;
};

// Everything the server program can be told, from flags or a config file.
struct ServerOptions {
    std::string Bind = "0.0.0.0";
    std::uint16_t Port = 7350;
    ServerSettings Core;
    // The program runs sockets and ENet on their own threads by default.
    EnetSettings Transport = {.IoThreads = 2};
    OperationsOptions Operations;
    ClusterOptions Cluster;
    bool ShowHelp = false;
};

// Reads the arguments after the program name. "--config FILE" loads
// "key = value" lines first (# starts a comment); flags then override them.
// Every config key is also a flag: "--max-rooms 10" or "--max-rooms=10".
engine::Result<ServerOptions> ParseServerOptions(const std::vector<std::string>& args);

// Applies one "key = value" text to options; the error names the line.
engine::Status ApplyServerConfig(const std::string& text, ServerOptions& options);

// The --help text: usage, then every option with its default.
std::string ServerOptionsHelp();

}  // namespace vellumbra::net
