#pragma once

#include <cstdint>
#include <string>
#include <vector>
#include <vellumbra/engine/result.hpp>
#include <vellumbra/net/server/server_core.hpp>
#include <vellumbra/net/transport/enet_transport.hpp>

namespace vellumbra::net {

// Everything the server program can be told, from flags or a config file.
struct ServerOptions {
    std::string Bind = "0.0.0.0";
    std::uint16_t Port = 7350;
    ServerSettings Core;
    // The program runs sockets and ENet on their own threads by default.
    EnetSettings Transport = {.IoThreads = 2};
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
