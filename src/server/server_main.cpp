// vellumbra-server: the realtime room server on UDP.

#include <spdlog/spdlog.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>
#include <vellumbra/net/server/server_options.hpp>

#include "server/admin/server_runtime.hpp"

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
    using namespace vellumbra;
    std::vector<std::string> args(argv + 1, argv + argc);
    auto parsed = net::ParseServerOptions(args);
    if (!parsed.IsOk()) {
        std::fprintf(stderr, "vellumbra-server: %s\n", parsed.ErrorMessage().c_str());
        return 2;
    }
    net::ServerOptions& options = parsed.Value();
    if (options.ShowHelp) {
        std::fputs(net::ServerOptionsHelp().c_str(), stdout);
        return 0;
    }

    spdlog::set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%l] %v");
    spdlog::flush_on(spdlog::level::info);

    auto runtime = admin::ServerRuntime::Start(options, Print);
    if (!runtime.IsOk()) {
        spdlog::error("{}", runtime.ErrorMessage());
        return 1;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    spdlog::info("listening on {}:{}", options.Bind, runtime.Value()->Port());
    if (runtime.Value()->AdminPort() != 0) {
        spdlog::info("admin listening on {}:{}", options.Operations.AdminBind,
                     runtime.Value()->AdminPort());
    }

    while (!g_stop) {
        runtime.Value()->RunPass(2);
    }
    spdlog::info("shutting down");
    runtime.Value().reset();
    spdlog::info("stopped");
    return 0;
}
