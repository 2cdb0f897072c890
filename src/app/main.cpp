// vellumbra: the desktop client. One window on one device; with no --server
// it also runs the room server in-process, so one command gives a room.

#include <cstdio>
#include <string>
#include <vector>

#include "app/app_options.hpp"
#include "app/client_app.hpp"

int main(int argc, char** argv) {
    using namespace vellumbra::app;
    std::vector<std::string> args(argv + 1, argv + argc);
    auto parsed = ParseAppOptions(args);
    if (!parsed) {
        std::fprintf(stderr, "vellumbra: %s\n", parsed.ErrorMessage().c_str());
        return EXIT_USAGE;
    }
    const AppOptions& options = parsed.Value();
    if (options.ShowHelp) {
        std::fputs(AppOptionsHelp().c_str(), stdout);
        return 0;
    }
    return options.Headless ? RunHeadless(options) : RunWindowed(options);
}
