#include "app/embedded_server.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "vellumbra/engine/version.hpp"

namespace vellumbra::app {

namespace {

// Every window of one person's desktop comes from 127.0.0.1, and a room of
// sixteen is a case we measure.
constexpr std::size_t MAX_LOCAL_PEERS = 64;
// Traffic and the core's deadlines end a wait sooner; this bounds how long
// closing the client waits for the server's thread.
constexpr std::uint32_t SERVICE_WAIT_MS = 50;

// Standard output may carry the headless driver's answers: the server's
// lines go to standard error, beside the device's own log.
net::LogSink StderrSink(const EmbeddedServerLog& output) {
    auto console = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    console->set_pattern("[%H:%M:%S.%e] [server] [%l] %v");
    console->set_level(output.Verbose ? spdlog::level::info : spdlog::level::warn);
    std::vector<spdlog::sink_ptr> sinks{console};
    if (output.File) {
        sinks.push_back(output.File);
    }
    auto logger = std::make_shared<spdlog::logger>("server", sinks.begin(), sinks.end());
    logger->flush_on(output.File ? spdlog::level::info : spdlog::level::err);
    return [logger](net::LogLevel level, std::string_view line) {
        switch (level) {
            case net::LogLevel::Info:
                logger->info("{}", line);
                break;
            case net::LogLevel::Warning:
                logger->warn("{}", line);
                break;
            case net::LogLevel::Error:
                logger->error("{}", line);
                break;
        }
    };
}

// ENet's own error does not say why a bind failed; ask the socket layer once,
// so a busy port is told apart from any other failure.
bool IsPortBusy(std::uint16_t port) {
    int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (probe < 0) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool busy = ::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
                errno == EADDRINUSE;
    ::close(probe);
    return busy;
}

}  // namespace

engine::Result<std::unique_ptr<EmbeddedServer>> EmbeddedServer::Start(std::uint16_t port,
                                                                      std::string usageDatabase,
                                                                      EmbeddedServerLog log) {
    if (port != 0 && IsPortBusy(port)) {
        return engine::Error{
            fmt::format("port {} on {} is busy: another vellumbra or vellumbra-server is using it. "
                        "Join it with "
                        "--server {}:{}, or run this one's room server on another port with --port",
                        port, HOST, HOST, port)};
    }
    std::unique_ptr<EmbeddedServer> server(new EmbeddedServer());
    net::ServerOptions options;
    options.Bind = HOST;
    options.Port = port;
    options.Core.GameVersion = engine::GAME_VERSION;
    options.Transport = net::EnetSettings{};
    options.Transport.MaxPeersPerAddress = MAX_LOCAL_PEERS;
    // It listens on loopback only, so every peer comes from one address; more
    // slots would only lengthen ENet's walk over them on every service call.
    options.Transport.MaxConnections = MAX_LOCAL_PEERS;
    options.Core.MaxConnections = MAX_LOCAL_PEERS;
    options.Operations.AdminBind = HOST;
    options.Operations.AdminPort = port == 0 || port == 65535 ? 0 : port + 1;
    options.Operations.UsageDb = std::move(usageDatabase);
    net::LogSink print = StderrSink(log);
    auto runtime = admin::ServerRuntime::Start(options, print);
    if (!runtime && options.Operations.AdminPort > 0) {
        // The room matters more than its dashboard.
        print(net::LogLevel::Warning,
              fmt::format("{}; the room server runs without it", runtime.ErrorMessage()));
        options.Operations.AdminPort = -1;
        runtime = admin::ServerRuntime::Start(options, print);
    }
    if (!runtime) {
        return engine::Error{fmt::format("the room server could not start on {}:{}: {}", HOST, port,
                                         runtime.ErrorMessage())};
    }
    server->_runtime = std::move(runtime).Value();
    server->_port = server->_runtime->Port();
    server->_adminPort = server->_runtime->AdminPort();
    server->_thread = std::thread([raw = server.get()] { raw->Serve(); });
    print(net::LogLevel::Info, fmt::format("listening on {}:{}", HOST, server->_port));
    if (server->_adminPort != 0) {
        print(net::LogLevel::Info,
              fmt::format("admin listening on {}:{}", HOST, server->_adminPort));
    }
    return server;
}

EmbeddedServer::~EmbeddedServer() {
    _stop = true;
    if (_thread.joinable()) {
        _thread.join();
    }
    // The runtime tells the peers still connected as it goes.
    _runtime.reset();
}

std::string EmbeddedServer::UsageEndpoint() const {
    return _adminPort == 0 ? std::string() : fmt::format("http://{}:{}/usage", HOST, _adminPort);
}

void EmbeddedServer::Serve() {
    while (!_stop) {
        _runtime->RunPass(SERVICE_WAIT_MS);
    }
}

}  // namespace vellumbra::app
