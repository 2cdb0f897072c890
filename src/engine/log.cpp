/*
 * Writes log lines through a private spdlog logger whose only direct sink is a distributor, so
 * outputs can be attached and detached while the log is in use. LogCapture uses this: it attaches
 * an in-memory sink on construction, answers queries from copies of the collected lines, and
 * detaches on destruction. It holds the log by reference, so the log must outlive it.
 */
#include "vellumbra/engine/log.hpp"

#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <algorithm>
#include <mutex>

namespace vellumbra::engine {

namespace {

spdlog::level::level_enum ToSpdlog(LogLevel level) {
    switch (level) {
        case LogLevel::Info:
            return spdlog::level::info;
        case LogLevel::Warning:
            return spdlog::level::warn;
        case LogLevel::Error:
            return spdlog::level::err;
    }
    return spdlog::level::err;
}

LogLevel FromSpdlog(spdlog::level::level_enum level) {
    // Everything from err upward, critical included, becomes Error; trace and debug fall through
    // to Info.
    if (level >= spdlog::level::err) {
        return LogLevel::Error;
    }
    if (level == spdlog::level::warn) {
        return LogLevel::Warning;
    }
    return LogLevel::Info;
}

}  // namespace

Log::Log(std::string name, bool toConsole, LogLevel consoleLevel)
    : _name(std::move(name)),
      _sinks(std::make_shared<spdlog::sinks::dist_sink_mt>()),
      // Constructed directly rather than through spdlog's factories, which
      // would enter it in the process-wide registry under its name.
      _logger(std::make_shared<spdlog::logger>(_name, _sinks)) {
    _logger->set_level(spdlog::level::info);
    _logger->flush_on(spdlog::level::err);
    if (toConsole) {
        auto console = std::make_shared<spdlog::sinks::stderr_sink_mt>();
        console->set_pattern("[%H:%M:%S.%e] [%n] [%l] %v");
        // The threshold sits on the console sink alone, so a quiet console does not hide info
        // lines from sinks added later.
        console->set_level(ToSpdlog(consoleLevel));
        _sinks->add_sink(std::move(console));
    }
}

Log::~Log() = default;

void Log::Write(LogLevel level, std::string_view line) {
    // Passed as a finished message, not a format string, so braces in the line stay literal. The
    // explicit size means no terminator is needed.
    _logger->log(ToSpdlog(level), spdlog::string_view_t(line.data(), line.size()));
}

void Log::FlushOn(LogLevel level) {
    // The threshold never rises above err, so error lines flush at every setting.
    _logger->flush_on(std::min(ToSpdlog(level), spdlog::level::err));
}

void Log::AddSink(std::shared_ptr<spdlog::sinks::sink> sink) {
    if (sink) {
        _sinks->add_sink(std::move(sink));
    }
}

void Log::RemoveSink(const std::shared_ptr<spdlog::sinks::sink>& sink) {
    _sinks->remove_sink(sink);
}

class LogCapture::Sink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<Line> Lines() {
        // The same mutex guards sink_it_, so the copy is consistent even while other threads log.
        std::lock_guard lock(mutex_);
        return _lines;
    }

    void Clear() {
        std::lock_guard lock(mutex_);
        _lines.clear();
    }

protected:
    // base_sink holds mutex_ while calling these.
    void sink_it_(const spdlog::details::log_msg& message) override {
        // The payload is only a view of the caller's text and must be copied to outlive the call.
        // It carries no pattern prefix such as time or level.
        _lines.push_back({FromSpdlog(message.level),
                          std::string(message.payload.data(), message.payload.size())});
    }
    void flush_() override {}

private:
    std::vector<Line> _lines;
};

LogCapture::LogCapture(Log& log) : _log(log), _sink(std::make_shared<Sink>()) {
    _log.AddSink(_sink);
}

LogCapture::~LogCapture() {
    // The log shares ownership of the sink, which would otherwise go on collecting after the
    // capture is gone.
    _log.RemoveSink(_sink);
}

std::vector<LogCapture::Line> LogCapture::Lines() const {
    return _sink->Lines();
}

std::vector<std::string> LogCapture::Texts() const {
    std::vector<std::string> texts;
    for (auto& line : _sink->Lines()) {
        // Lines() returned a copy, so moving its strings out leaves the capture intact.
        texts.push_back(std::move(line.Text));
    }
    return texts;
}

bool LogCapture::Contains(std::string_view text) const {
    auto lines = _sink->Lines();
    // Matches a whole line exactly, not a substring.
    return std::any_of(lines.begin(), lines.end(),
                       [&](const Line& line) { return line.Text == text; });
}

bool LogCapture::ContainsAt(LogLevel level, std::string_view text) const {
    auto lines = _sink->Lines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const Line& line) { return line.Level == level && line.Text == text; });
}

void LogCapture::Clear() {
    _sink->Clear();
}

}  // namespace vellumbra::engine
