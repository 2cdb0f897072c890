#include "server/admin/server_runtime.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <vellumbra/net/directory/redis_room_directory.hpp>

namespace vellumbra::admin {

namespace {

// Secrets fit in far less; a larger file is a wrong path, not a secret.
constexpr std::size_t MAX_SECRET_FILE_BYTES = 64 * 1024;

// The trimmed contents of a secret's file; the error names the file, never
// what it holds.
engine::Result<std::string> ReadSecretFile(const std::string& path, const char* what) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return engine::Error{fmt::format("cannot read the {} file '{}'", what, path)};
    }
    std::string text(MAX_SECRET_FILE_BYTES + 1, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(file.gcount()));
    if (text.size() > MAX_SECRET_FILE_BYTES) {
        return engine::Error{fmt::format("the {} file '{}' is larger than {} bytes", what, path,
                                         MAX_SECRET_FILE_BYTES)};
    }
    const char* space = " \t\r\n";
    std::size_t begin = text.find_first_not_of(space);
    if (begin == std::string::npos) {
        return engine::Error{fmt::format("the {} file '{}' is empty", what, path)};
    }
    return text.substr(begin, text.find_last_not_of(space) - begin + 1);
}

std::int64_t WallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

engine::Result<std::unique_ptr<net::RoomCluster>> JoinCluster(const net::ServerOptions& options,
                                                              net::ServerCore& core,
                                                              net::LogSink log) {
    const net::ClusterOptions& cluster = options.Cluster;
    net::RedisDirectorySettings redis;
    auto address = net::ParseRedisUrl(cluster.Directory);
    if (!address) {
        return engine::Error{address.ErrorMessage()};
    }
    redis.Address = address.Value();
    if (!cluster.DirectoryPasswordFile.empty()) {
        auto password = ReadSecretFile(cluster.DirectoryPasswordFile, "directory password");
        if (!password) {
            return engine::Error{password.ErrorMessage()};
        }
        redis.Password = std::move(password).Value();
    } else if (const char* password = std::getenv("VELLUMBRA_REDIS_PASSWORD")) {
        redis.Password = password;
    }
    auto secret = ReadSecretFile(cluster.SecretFile, "cluster secret");
    if (!secret) {
        return engine::Error{secret.ErrorMessage()};
    }
    net::ClusterSettings settings;
    settings.PublicAddress = cluster.PublicAddress;
    settings.Capacity = static_cast<std::uint32_t>(std::min<std::size_t>(
        options.Core.MaxConnections, std::numeric_limits<std::uint32_t>::max()));
    settings.Secret = std::move(secret).Value();
    if (log) {
        log(net::LogLevel::Info,
            fmt::format("room directory redis://{}:{}/{} ({}), this server {}", redis.Address.Host,
                        redis.Address.Port, redis.Address.Database,
                        redis.Password.empty() ? "no password" : "with a password",
                        settings.PublicAddress));
    }
    return std::make_unique<net::RoomCluster>(
        std::move(settings), net::CreateRedisRoomDirectory(std::move(redis)), core, log);
}

}  // namespace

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
    if (!options.Cluster.Directory.empty()) {
        // Port 0 in the public address stands for the port just bound.
        std::string& advertised = options.Cluster.PublicAddress;
        if (advertised.size() > 2 && advertised.ends_with(":0")) {
            advertised =
                advertised.substr(0, advertised.size() - 1) + std::to_string(runtime->_port);
        }
        auto cluster = JoinCluster(options, *runtime->_core, log);
        if (!cluster) {
            return engine::Error{cluster.ErrorMessage()};
        }
        runtime->_cluster = std::move(cluster).Value();
    }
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
    if (_cluster && _server) {
        _cluster->Leave(_server->NowMs());
    }
    _cluster.reset();
    if (_server) {
        _server->Shutdown();
    }
}

void ServerRuntime::RunPass(std::uint32_t waitMs) {
    _server->Service(waitMs);
    if (_cluster) {
        _cluster->Update(_server->NowMs(), WallMs());
        auto problem = _cluster->DirectoryProblem();
        if (problem != _directoryProblem) {
            _board.SetReadyRemark(problem.value_or(""));
            _directoryProblem = std::move(problem);
        }
    }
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
