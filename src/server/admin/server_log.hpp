#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vellumbra/engine/result.hpp>
#include <vellumbra/net/log.hpp>

namespace vellumbra::admin {

// The server program's log: one line per entry, as text or as JSON objects
// with the time, level, message and, for connects, joins, leaves, refusals
// and disconnects, their fields. Writes go to standard output or to a file
// that Reopen opens again (after a rotation moved it). Thread-safe.
class ServerLog {
public:
    enum class Format { Text, Json };

    // path empty: standard output. Fails when the file cannot be opened.
    static engine::Result<std::unique_ptr<ServerLog>> Open(Format format, std::string path);
    ~ServerLog();
    ServerLog(const ServerLog&) = delete;
    ServerLog& operator=(const ServerLog&) = delete;

    void Write(net::LogLevel level, std::string_view message);
    // Closes the file and opens the path again; on failure keeps writing to
    // the old one and says so there.
    void Reopen();
    // A sink that writes here; the log must outlive it.
    net::LogSink Sink();

private:
    ServerLog() = default;
    Format _format = Format::Text;
    std::string _path;
    std::mutex _mutex;
    std::FILE* _out = nullptr;
};

// The JSON line for one entry, without its newline; `time` as written.
std::string JsonLogLine(std::string_view time, net::LogLevel level, std::string_view message);

}  // namespace vellumbra::admin
