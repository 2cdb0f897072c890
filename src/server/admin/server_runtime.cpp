#include "server/admin/server_runtime.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace vellumbra::admin {

engine::Result<std::unique_ptr<ServerRuntime>> ServerRuntime::Start(net::ServerOptions options,
                                                                    net::LogSink log) {
    std::unique_ptr<ServerRuntime> runtime(new ServerRuntime());
    const net::OperationsOptions& operations = options.Operations;
    // The token is read before anything listens, so a bad file stops the
    // start instead of leaving the write endpoints open or silently off.
    auto token = AdminToken::Load(operations.AdminTokenFile, std::getenv("VELLUMBRA_ADMIN_TOKEN"));
    if (!token) {
        return engine::Error{token.ErrorMessage()};
    }
    // The transport makes room for every connection the core would admit.
    options.Transport.MaxConnections = options.Core.MaxConnections;
    runtime->_core = std::make_unique<net::ServerCore>(options.Core, log);
    runtime->_core->SetMetrics(&runtime->_metrics);
    auto server = net::EnetServer::Create(options.Bind, options.Port, options.Transport,
                                          *runtime->_core, log);
    if (!server) {
        return engine::Error{server.ErrorMessage()};
    }
    runtime->_server = std::move(server).Value();
    runtime->_server->SetMetrics(&runtime->_metrics);
    runtime->_port = runtime->_server->Port();
    runtime->_board.MarkBound();
    if (operations.AdminPort >= 0) {
        AdminServer::Config config;
        config.Bind = operations.AdminBind;
        config.Port = static_cast<std::uint16_t>(operations.AdminPort);
        config.Token = std::move(token).Value();
        std::string path = UsageDatabasePath(operations);
        std::error_code ignored;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
        auto store = UsageStore::Open(path);
        if (!store) {
            return engine::Error{store.ErrorMessage()};
        }
        runtime->_usage = std::make_unique<UsageCollector>(std::move(store).Value(), log);
        config.Usage = runtime->_usage.get();
        auto admin = AdminServer::Start(std::move(config), runtime->_board, runtime->_metrics, log);
        if (!admin) {
            return engine::Error{admin.ErrorMessage()};
        }
        runtime->_admin = std::move(admin).Value();
        runtime->_adminPort = runtime->_admin->Port();
    }
    return runtime;
}

std::string ServerRuntime::UsageDatabasePath(const net::OperationsOptions& operations) {
    if (!operations.UsageDb.empty()) {
        return operations.UsageDb;
    }
    std::filesystem::path folder = operations.DataDir;
    if (folder.empty()) {
        const char* xdg = std::getenv("XDG_DATA_HOME");
        const char* home = std::getenv("HOME");
        folder = xdg && *xdg ? std::filesystem::path(xdg)
                 : home      ? std::filesystem::path(home) / ".local" / "share"
                             : std::filesystem::path(".");
        folder /= "vellumbra-server";
    }
    return (folder / "usage.sqlite3").string();
}

ServerRuntime::~ServerRuntime() {
    // The listener may be waiting on a command only the room thread runs;
    // it is stopped while the board still stands.
    _admin.reset();
    if (_server) {
        _server->Shutdown();
    }
}

void ServerRuntime::RunPass(std::uint32_t waitMs) {
    _server->Service(waitMs);
    // Without a listener nobody reads the views; the room thread keeps its time.
    if (_admin) {
        _board.Pump(*_core, _server.get(), _server->NowMs());
    }
}

void ServerRuntime::Drain(double seconds) {
    _board.MarkDraining();
    _core->Drain(_server->NowMs());
    // Shutting the transport down afterwards waits up to a quarter second
    // more for stragglers; it is taken off here so the whole fits.
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(std::max(0.0, seconds - 0.25)));
    // Goodbyes go out on the next passes; a connection ends once its goodbye
    // is acknowledged, or when the peer is gone and the wait is over.
    do {
        RunPass(5);
    } while (_server->OpenConnections() > 0 && std::chrono::steady_clock::now() < deadline);
}

}  // namespace vellumbra::admin
