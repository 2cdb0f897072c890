/*
 * Creates the data folder and opens a rotating file sink in it, turning an exception from either
 * step into an error that names the path.
 */
#include "app/client_log.hpp"

#include <spdlog/common.h>
#include <spdlog/sinks/rotating_file_sink.h>

namespace vellumbra::app {

engine::Result<std::shared_ptr<spdlog::sinks::sink>> ClientLogFile::Open(
    const std::filesystem::path& dataFolder) {
    const std::filesystem::path path = dataFolder / FILE_NAME;
    try {
        std::filesystem::create_directories(dataFolder);
        // The _mt sink locks around each line, so loggers on different threads can share it.
        auto sink =
            std::make_shared<spdlog::sinks::rotating_file_sink_mt>(path.string(), MAX_BYTES, 1);
        sink->set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%n] [%l] %v");
        return std::shared_ptr<spdlog::sinks::sink>(std::move(sink));
    } catch (const std::exception& error) {
        return engine::Error{"the developer log cannot be written to " + path.string() + ": " +
                             error.what()};
    }
}

}  // namespace vellumbra::app
