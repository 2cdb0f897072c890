// vellumbra-server: the realtime room server on UDP.

#include <spdlog/spdlog.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>
#include <vellumbra/net/server/server_core.hpp>
#include <vellumbra/net/server/server_options.hpp>
#include <vellumbra/net/transport/enet_transport.hpp>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) {
    g_stop = 1;
}

void Print(vellumbra::net::LogLevel level, std::string_view line) {
    switch (level) {
        case vellumbra::net::LogLevel::Info:
            spdlog::info("{}", line);
            break;
        case vellumbra::net::LogLevel::Warning:
            spdlog::warn("{}", line);
            break;
        case vellumbra::net::LogLevel::Error:
            spdlog::error("{}", line);
            break;
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vellumbra::net;
    std::vector<std::string> args(argv + 1, argv + argc);
    auto parsed = ParseServerOptions(args);
    if (!parsed.IsOk()) {
        std::fprintf(stderr, "vellumbra-server: %s\n", parsed.ErrorMessage().c_str());
        return 2;
    }
    ServerOptions& options = parsed.Value();
    if (options.ShowHelp) {
        std::fputs(ServerOptionsHelp().c_str(), stdout);
        return 0;
    }

    spdlog::set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%l] %v");
    spdlog::flush_on(spdlog::level::info);

    // The transport makes room for every connection the core would admit.
    options.Transport.MaxConnections = options.Core.MaxConnections;
    ServerCore core(options.Core, Print);
    auto server = EnetServer::Create(options.Bind, options.Port, options.Transport, core, Print);
    if (!server.IsOk()) {
        spdlog::error("{}", server.ErrorMessage());
        return 1;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    spdlog::info("listening on {}:{}", options.Bind, server.Value()->Port());

    // The wait only bounds how long a stop signal goes unnoticed: traffic
    // and the core's own deadlines end it sooner.
    while (!g_stop) {
        server.Value()->Service(100);
    }
    spdlog::info("shutting down");
    server.Value()->Shutdown();
    spdlog::info("stopped");
    return 0;
}
