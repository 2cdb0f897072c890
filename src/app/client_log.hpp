#pragma once

#include <spdlog/sinks/sink.h>

#include <filesystem>
#include <memory>

#include "vellumbra/engine/result.hpp"

namespace vellumbra::app {

// The developer log's file in the data folder: every line of the device and
// of the in-process room server, with date and time, each flushed as it is
// written. Two files of at most MAX_BYTES are kept: when one is full it is
// renamed with ".1" (replacing the older one) and a new one begins.
class ClientLogFile {
public:
    static constexpr const char* FILE_NAME = "vellumbra.log";
    static constexpr std::size_t MAX_BYTES = 4 * 1024 * 1024;

    // The error says why the file cannot be written (the client then runs
    // without it).
    static engine::Result<std::shared_ptr<spdlog::sinks::sink>> Open(
        const std::filesystem::path& dataFolder);
};

}  // namespace vellumbra::app
