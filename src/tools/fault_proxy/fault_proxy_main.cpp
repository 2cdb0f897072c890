// vellumbra-fault-proxy: a UDP proxy that puts a bad network between clients
// and a room server, for trying the server and clients under loss.
//
//   vellumbra-fault-proxy --server 127.0.0.1:7350 --port 7351 --loss 0.2
//       --duplication 0.2 --delay-ms 100 --jitter-ms 50 --seed 7
//
// Every fault option sets both directions; a "to-server-" or "to-client-"
// prefix sets one. SIGUSR1 switches the blackout on and off.

#include <fmt/format.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "fault_proxy.hpp"

namespace {

// The signal handlers only write these flags, since little else is allowed inside a handler.
// Printing and switching the blackout are left to the loop in main.
volatile std::sig_atomic_t g_stop = 0;
volatile std::sig_atomic_t g_toggles = 0;

void OnStop(int) {
    g_stop = 1;
}
void OnToggle(int) {
    g_toggles = g_toggles + 1;
}

const char* USAGE =
    "Usage: vellumbra-fault-proxy --server HOST:PORT [--port N] [--seed N]\n"
    "       [--[to-server-|to-client-]loss P] [--[...]duplication P] [--[...]reordering P]\n"
    "       [--[...]reorder-ms MS] [--[...]delay-ms MS] [--[...]jitter-ms MS]\n"
    "Probabilities P from 0 to 1. SIGUSR1 switches the blackout on and off.\n";

}  // namespace

// Exits with 2 for bad arguments, 1 when the proxy cannot start, and 0 after SIGINT or SIGTERM, or
// for --help.
int main(int argc, char** argv) {
    using vellumbra::tools::FaultConditions;
    std::string server;
    std::uint16_t port = 0;
    vellumbra::tools::FaultProxySettings settings;
    using Setter = std::function<void(FaultConditions&, double)>;
    // Keyed by option name without dashes or direction prefix, so one entry serves both
    // directions. Values arrive as double; the millisecond fields drop the fraction, so 2.5
    // becomes 2.
    const std::map<std::string, Setter> faults = {
        {"loss", [](FaultConditions& c, double v) { c.Loss = v; }},
        {"duplication", [](FaultConditions& c, double v) { c.Duplication = v; }},
        {"reordering", [](FaultConditions& c, double v) { c.Reordering = v; }},
        {"reorder-ms",
         [](FaultConditions& c, double v) { c.ReorderMs = static_cast<std::uint32_t>(v); }},
        {"delay-ms",
         [](FaultConditions& c, double v) { c.DelayMs = static_cast<std::uint32_t>(v); }},
        {"jitter-ms",
         [](FaultConditions& c, double v) { c.JitterMs = static_cast<std::uint32_t>(v); }},
    };
    try {
        for (int i = 1; i < argc; ++i) {
            std::string arg = argv[i];
            if (arg == "--help" || arg == "-h") {
                std::fputs(USAGE, stdout);
                return 0;
            }
            // Options other than help need a value, so one standing last on the line is refused.
            // The exception carries the argument's text for the message printed below.
            if (arg.rfind("--", 0) != 0 || i + 1 >= argc) {
                throw std::invalid_argument(arg);
            }
            std::string key = arg.substr(2);
            std::string value = argv[++i];
            if (key == "server") {
                server = value;
            } else if (key == "port") {
                port = static_cast<std::uint16_t>(std::stoul(value));
            } else if (key == "seed") {
                settings.Seed = std::stoull(value);
            } else {
                // Without a prefix both directions are set. "--to-client-loss" loses the 10
                // characters of "to-client-", leaving "loss" for the client side alone. Options
                // apply in the order given, so "--loss 0.2 --to-client-loss 0" ends with loss
                // towards the server only.
                bool toServer = true;
                bool toClient = true;
                if (key.rfind("to-server-", 0) == 0) {
                    key = key.substr(10);
                    toClient = false;
                } else if (key.rfind("to-client-", 0) == 0) {
                    key = key.substr(10);
                    toServer = false;
                }
                auto setter = faults.find(key);
                if (setter == faults.end()) {
                    throw std::invalid_argument(arg);
                }
                double number = std::stod(value);
                if (toServer) {
                    setter->second(settings.ToServer, number);
                }
                if (toClient) {
                    setter->second(settings.ToClient, number);
                }
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vellumbra-fault-proxy: bad argument near '%s'\n%s", e.what(), USAGE);
        return 2;
    }
    std::size_t colon = server.rfind(':');
    if (colon == std::string::npos) {
        std::fprintf(stderr, "vellumbra-fault-proxy: --server HOST:PORT is required\n%s", USAGE);
        return 2;
    }
    auto proxy = vellumbra::tools::FaultProxy::Start(
        server.substr(0, colon), static_cast<std::uint16_t>(std::stoul(server.substr(colon + 1))),
        settings, port);
    if (!proxy.IsOk()) {
        std::fprintf(stderr, "vellumbra-fault-proxy: %s\n", proxy.ErrorMessage().c_str());
        return 1;
    }
    // Installed before the "listening" line is printed, so a script that waits for that line can
    // send SIGUSR1 without the signal's default action ending the process.
    std::signal(SIGINT, OnStop);
    std::signal(SIGTERM, OnStop);
    std::signal(SIGUSR1, OnToggle);
    // Prints the port actually bound, which the caller cannot know otherwise when --port was left
    // at 0. The flush matters when stdout is a pipe, where the line would stay buffered.
    std::printf("listening on 127.0.0.1:%u\n", static_cast<unsigned>(proxy.Value()->Port()));
    std::fflush(stdout);
    int seen = 0;
    // Looks at the flags every 20 ms, so a signal takes effect within about that time.
    while (!g_stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (g_toggles != seen) {
            seen = g_toggles;
            bool on = !proxy.Value()->IsBlackout();
            proxy.Value()->SetBlackout(on);
            std::printf("blackout %s\n", on ? "on" : "off");
            std::fflush(stdout);
        }
    }
    // Read while the proxy still runs, so copies waiting in its queue are not among the delivered.
    // The proxy's thread is joined when main returns and `proxy` is destroyed.
    auto stats = proxy.Value()->Stats();
    std::printf("received %llu, dropped %llu, duplicated %llu, delivered %llu\n",
                static_cast<unsigned long long>(stats.Received),
                static_cast<unsigned long long>(stats.Dropped),
                static_cast<unsigned long long>(stats.Duplicated),
                static_cast<unsigned long long>(stats.Delivered));
    return 0;
}
