// vellumbra-server: the realtime room server on UDP.

#include <fmt/format.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>
#include <vellumbra/net/server/server_options.hpp>

#include "server/admin/server_log.hpp"
#include "server/admin/server_runtime.hpp"

namespace {

// Written by the signal handlers and read by the loop in main; volatile sig_atomic_t is the type
// such a handler may set.
volatile std::sig_atomic_t g_stop = 0;
volatile std::sig_atomic_t g_reopenLog = 0;

void OnStop(int) {
    g_stop = 1;
}

void OnHangUp(int) {
    g_reopenLog = 1;
}

}  // namespace

// Exit status 2 means bad options, 1 a log or runtime that could not start, and 0 help or an
// orderly stop.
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
    const net::OperationsOptions& operations = options.Operations;
    // Declared before the runtime and so destroyed after it, since the runtime's threads write to
    // its sink. Any format but "json" means text.
    auto opened =
        admin::ServerLog::Open(operations.LogFormat == "json" ? admin::ServerLog::Format::Json
                                                              : admin::ServerLog::Format::Text,
                               operations.LogFile);
    if (!opened.IsOk()) {
        std::fprintf(stderr, "vellumbra-server: %s\n", opened.ErrorMessage().c_str());
        return 1;
    }
    admin::ServerLog& log = *opened.Value();

    // Start takes its options by value; the copy keeps options usable below.
    auto runtime = admin::ServerRuntime::Start(options, log.Sink());
    if (!runtime.IsOk()) {
        log.Write(net::LogLevel::Error, runtime.ErrorMessage());
        return 1;
    }
    // Until here a stop signal normally has its default effect, so one during startup ends the
    // process without a drain.
    std::signal(SIGINT, OnStop);
    std::signal(SIGTERM, OnStop);
    std::signal(SIGHUP, OnHangUp);
    log.Write(net::LogLevel::Info,
              fmt::format("listening on {}:{}", options.Bind, runtime.Value()->Port()));
    if (runtime.Value()->AdminPort() != 0) {
        log.Write(net::LogLevel::Info, fmt::format("admin listening on {}:{}", operations.AdminBind,
                                                   runtime.Value()->AdminPort()));
    }

    // The wait only bounds how long a stop signal goes unnoticed: traffic
    // and the core's own deadlines end it sooner.
    while (!g_stop) {
        runtime.Value()->RunPass(100);
        if (g_reopenLog) {
            // Cleared before reopening, so a hangup that arrives during Reopen is served after the
            // next pass and not lost.
            g_reopenLog = 0;
            log.Reopen();
        }
    }
    log.Write(net::LogLevel::Info,
              fmt::format("draining: refusing newcomers and telling every peer, for at most {} s",
                          operations.DrainSeconds));
    runtime.Value()->Drain(operations.DrainSeconds);
    // Destroyed explicitly so that the admin listener is down before the last line is logged.
    runtime.Value().reset();
    log.Write(net::LogLevel::Info, "stopped");
    return 0;
}
