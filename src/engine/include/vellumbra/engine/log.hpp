#pragma once

#include <fmt/format.h>
#include <spdlog/sinks/sink.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace spdlog {
class logger;
namespace sinks {
template <typename Mutex>
class dist_sink;
}
}  // namespace spdlog

namespace vellumbra::engine {

enum class LogLevel { Info, Warning, Error };

// A developer log with its own sinks. Each device owns one, so several devices
// in one process never share lines; nothing goes through a process-wide
// logger. Safe to write to and to add or remove sinks from any thread.
class Log {
public:
    // With toConsole, lines at `consoleLevel` or above also go to stderr
    // with a time, the log's name and the level in front.
    explicit Log(std::string name, bool toConsole = true, LogLevel consoleLevel = LogLevel::Info);
    ~Log();
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    void Info(std::string_view line) { Write(LogLevel::Info, line); }
    void Warning(std::string_view line) { Write(LogLevel::Warning, line); }
    void Error(std::string_view line) { Write(LogLevel::Error, line); }

    template <class... A>
    void Info(fmt::format_string<A...> format, A&&... args) {
        Write(LogLevel::Info, fmt::format(format, std::forward<A>(args)...));
    }
    template <class... A>
    void Warning(fmt::format_string<A...> format, A&&... args) {
        Write(LogLevel::Warning, fmt::format(format, std::forward<A>(args)...));
    }
    template <class... A>
    void Error(fmt::format_string<A...> format, A&&... args) {
        Write(LogLevel::Error, fmt::format(format, std::forward<A>(args)...));
    }

    void Write(LogLevel level, std::string_view line);

    // A sink receives every later line; the log shares ownership of it until
    // it is removed. Removing a sink that was never added does nothing.
    void AddSink(std::shared_ptr<spdlog::sinks::sink> sink);
    void RemoveSink(const std::shared_ptr<spdlog::sinks::sink>& sink);

    const std::string& Name() const { return _name; }

    // Every line at `level` or above is flushed to every sink as it is
    // written (a file then holds all up to a crash); errors always are.
    void FlushOn(LogLevel level);

private:
    std::string _name;
    std::shared_ptr<spdlog::sinks::dist_sink<std::mutex>> _sinks;
    std::shared_ptr<spdlog::logger> _logger;
};

// Records every line written to a Log while it exists, for tests to assert on.
// The Log must outlive the capture.
class LogCapture {
public:
    struct Line {
        LogLevel Level;
        std::string Text;  // exactly as written, with no time or level added

        bool operator==(const Line&) const = default;
    };

    explicit LogCapture(Log& log);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Line> Lines() const;  // in the order they were written
    std::vector<std::string> Texts() const;
    // True when some line is exactly `text` (not a substring match).
    bool Contains(std::string_view text) const;
    bool ContainsAt(LogLevel level, std::string_view text) const;
    void Clear();

private:
    class Sink;
    Log& _log;
    std::shared_ptr<Sink> _sink;
};

}  // namespace vellumbra::engine
