#pragma once

#include <functional>
#include <string_view>

namespace vellumbra::net {

enum class LogLevel { Info, Warning, Error };

// Where the room service writes its log lines. The owner sets it: the server
// program prints with its own logger, a device routes lines into its
// developer log. Called on the thread that drives the service; the line is
// only valid during the call. An empty sink drops every line.
using LogSink = std::function<void(LogLevel level, std::string_view line)>;

}  // namespace vellumbra::net
