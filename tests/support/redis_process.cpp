/*
 * Finds redis-server, runs it as a child process on a loopback port and waits for its ready
 * message. The port is remembered after the first successful start, so Stop followed by Start
 * brings the server back at the same address. Each attempt gets a new ServerProcess, and a failed
 * one leaves its output in the error text.
 */
#include "support/redis_process.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <vector>

namespace vellumbra::testing {

namespace {

// A port nobody listens on now. Another process may take it before Redis
// binds it; Start then tries a new one.
std::uint16_t FreeLoopbackPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return 0;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    std::uint16_t port = 0;
    // The zeroed address asks for port 0, which makes the system pick a free one; getsockname
    // reads back which. A return of 0 means that none was found.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

}  // namespace

std::filesystem::path RedisBinary() {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/usr/sbin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        std::filesystem::path candidate = std::filesystem::path(folder) / "redis-server";
        // An empty PATH entry is skipped, as it would make the candidate relative to the current
        // directory.
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

RedisProcess::RedisProcess(std::string password) : _password(std::move(password)) {}

RedisProcess::~RedisProcess() {
    Stop();
}

bool RedisProcess::Start() {
    std::filesystem::path binary = RedisBinary();
    if (binary.empty()) {
        _error = "redis-server is not installed (scripts/bootstrap installs it)";
        return false;
    }
    // A restart keeps the port, so that the servers find it again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Until a start has succeeded, each attempt picks a new port; afterwards all five use the
        // remembered one.
        std::uint16_t port = _port != 0 ? _port : FreeLoopbackPort();
        // "--daemonize no" keeps Redis in the process that was forked, the one that Kill signals
        // and whose output is read.
        std::vector<std::string> args{
            "--bind",       "127.0.0.1", "--port", std::to_string(port),    "--save",      "",
            "--appendonly", "no",        "--dir",  _folder.Path().string(), "--daemonize", "no"};
        if (!_password.empty()) {
            args.insert(args.end(), {"--requirepass", _password});
        }
        // A new object starts with empty Output, so a ready message from an earlier run cannot
        // satisfy WaitFor. The assignment also ends a server that is still running, before the new
        // one needs its port.
        _process = std::make_unique<ServerProcess>();
        if (_process->StartProgram(binary, args) &&
            _process->WaitFor("Ready to accept connections", 5000)) {
            _port = port;
            return true;
        }
        // Copied before the reset, which destroys both strings along with the process.
        _error = "redis-server did not start: " + _process->Error + _process->Output;
        _process.reset();
    }
    return false;
}

void RedisProcess::Stop() {
    if (_process) {
        _process->Kill();
        _process.reset();
    }
}

}  // namespace vellumbra::testing
