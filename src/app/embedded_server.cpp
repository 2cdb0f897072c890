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
net::LogSink StderrSink() {
    auto logger = std::make_shared<spdlog::logger>(
        "server", std::make_shared<spdlog::sinks::stderr_sink_mt>());
    logger->set_pattern("[%H:%M:%S.%e] [server] [%l] %v");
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

engine::Result<std::unique_ptr<EmbeddedServer>> EmbeddedServer::Start(std::uint16_t port) {
    if (port != 0 && IsPortBusy(port)) {
        return engine::Error{
            fmt::format("port {} on {} is busy: another vellumbra or vellumbra-server is using it. "
                        "Join it with "
                        "--server {}:{}, or run this one's room server on another port with --port",
                        port, HOST, HOST, port)};
    }
    std::unique_ptr<EmbeddedServer> server(new EmbeddedServer());
    net::ServerSettings settings;
    settings.GameVersion = engine::GAME_VERSION;
    net::LogSink print = StderrSink();
    server->_core = std::make_unique<net::ServerCore>(settings, print);
    net::EnetSettings transport;
    transport.MaxPeersPerAddress = MAX_LOCAL_PEERS;
    // It listens on loopback only, so every peer comes from one address; more
    // slots would only lengthen ENet's walk over them on every service call.
    transport.MaxConnections = MAX_LOCAL_PEERS;
    settings.MaxConnections = MAX_LOCAL_PEERS;
    auto enet = net::EnetServer::Create(HOST, port, transport, *server->_core, print);
    if (!enet) {
        return engine::Error{fmt::format("the room server could not start on {}:{}: {}", HOST, port,
                                         enet.ErrorMessage())};
    }
    server->_server = std::move(enet).Value();
    server->_port = server->_server->Port();
    server->_thread = std::thread([raw = server.get()] { raw->Serve(); });
    print(net::LogLevel::Info, fmt::format("listening on {}:{}", HOST, server->_port));
    return server;
}

EmbeddedServer::~EmbeddedServer() {
    _stop = true;
    if (_thread.joinable()) {
        _thread.join();
    }
    if (_server) {
        _server->Shutdown();
    }
}

void EmbeddedServer::Serve() {
    while (!_stop) {
        _server->Service(SERVICE_WAIT_MS);
    }
}

}  // namespace vellumbra::app
