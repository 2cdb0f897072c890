/*
 * Writes the server's log lines to standard output or a file, as plain text or as one JSON object
 * per line. For JSON, the finished message is parsed back: AddFields matches it against a table of
 * known wordings and adds an event name and typed fields. That table therefore depends on the
 * exact text of the messages, and a reworded message still gets logged but without its fields.
 * Write and Reopen share the output handle under one mutex.
 */
#include "server/admin/server_log.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>
#include <regex>

namespace vellumbra::admin {

namespace {

const char* LevelName(net::LogLevel level) {
    switch (level) {
        case net::LogLevel::Info:
            return "info";
        case net::LogLevel::Warning:
            return "warning";
        case net::LogLevel::Error:
            return "error";
    }
    return "info";
}

// The room service's lines about one connection's life, and the fields each
// carries. Matching is only tried on lines that start with a pattern's first
// word, so most lines cost a comparison or two.
struct EventPattern {
    // Must be the literal text its Pattern begins with, or the regex is never tried.
    const char* Prefix;
    const char* Event;
    std::regex Pattern;
    // Entry i names capture group i + 1, so the order here must follow the groups in the pattern.
    std::vector<const char*> Fields;
};

const std::vector<EventPattern>& Patterns() {
    // Compiling regexes is slow, so the table is built once, on first use; initialisation of a
    // local static is thread-safe.
    static const std::vector<EventPattern> patterns = [] {
        std::vector<EventPattern> out;
        auto add = [&](const char* prefix, const char* event, const char* pattern,
                       std::vector<const char*> fields) {
            out.push_back({prefix, event, std::regex(pattern), std::move(fields)});
        };
        add("connection ", "connect", R"(connection (\d+) from (\S+))", {"connection", "address"});
        add("connection ", "hello", R"(connection (\d+) connected \(version '(.*)'\))",
            {"connection", "version"});
        add("connection ", "create", R"(connection (\d+) created room '(.*)')",
            {"connection", "room"});
        // The greedy group runs to the last quote that still lets the whole line match, so a name
        // may hold quotes: "connection 7 joined room 'it's' as peer 3" gives the room it's and
        // peer 3.
        add("connection ", "join", R"(connection (\d+) joined room '(.*)' as peer (\d+))",
            {"connection", "room", "peer"});
        add("connection ", "close", R"(connection (\d+) closed)", {"connection"});
        add("peer ", "leave", R"(peer (\d+) left room '(.*)'( \(inactive\))?)",
            {"peer", "room", "inactive"});
        add("refused ", "refusal", R"(refused (\S+) from connection (\d+): (.*))",
            {"request", "connection", "reason"});
        add("disconnecting ", "disconnect", R"(disconnecting connection (\d+): (\S+) \((.*)\))",
            {"connection", "cause", "detail"});
        return out;
    }();
    return patterns;
}

void AddFields(nlohmann::json& line, std::string_view message) {
    std::string text(message);
    for (const EventPattern& pattern : Patterns()) {
        // Searching backwards from position 0 can only match at the very start, which makes this a
        // starts-with test.
        if (text.rfind(pattern.Prefix, 0) != 0) {
            continue;
        }
        std::smatch match;
        // The whole message must match. Several patterns share a prefix, so a miss moves on to the
        // next one.
        if (!std::regex_match(text, match, pattern.Pattern)) {
            continue;
        }
        line["event"] = pattern.Event;
        for (std::size_t i = 0; i < pattern.Fields.size(); ++i) {
            std::string_view field = pattern.Fields[i];
            // Group 0 is the whole match, hence the + 1. An optional group that took no part
            // yields an empty string, which is how a missing "(inactive)" becomes false.
            std::string value = match[i + 1];
            if (field == "inactive") {
                line["inactive"] = !value.empty();
            } else if (field == "connection" || field == "peer") {
                line[std::string(field)] = std::stoll(value);
            } else {
                line[std::string(field)] = value;
            }
        }
        return;
    }
}

// UTC with milliseconds, the same in both formats.
std::string Now() {
    auto now = std::chrono::system_clock::now();
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The remainder is the part below a second, padded to three digits when printed: 7 ms becomes
    // .007.
    auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%S", &utc);
    return fmt::format("{}.{:03}Z", text, millis);
}

}  // namespace

// An indent of -1 keeps the object on one line, and newlines inside the message are escaped, so
// one entry stays one line.
std::string JsonLogLine(std::string_view time, net::LogLevel level, std::string_view message) {
    nlohmann::json line = {{"time", time}, {"level", LevelName(level)}, {"message", message}};
    AddFields(line, message);
    // Room names and nicknames come from the network; bytes that are not
    // UTF-8 are replaced rather than losing the line.
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

engine::Result<std::unique_ptr<ServerLog>> ServerLog::Open(Format format, std::string path) {
    std::unique_ptr<ServerLog> log(new ServerLog());
    log->_format = format;
    log->_path = std::move(path);
    if (log->_path.empty()) {
        log->_out = stdout;
    } else {
        log->_out = std::fopen(log->_path.c_str(), "a");
        if (!log->_out) {
            // The log is destroyed on this return with _out still null, which the destructor
            // checks for.
            return engine::Error{
                fmt::format("cannot open the log file '{}': {}", log->_path, std::strerror(errno))};
        }
    }
    return log;
}

ServerLog::~ServerLog() {
    if (_out && _out != stdout) {
        std::fclose(_out);
    }
}

void ServerLog::Write(net::LogLevel level, std::string_view message) {
    std::string time = Now();
    std::string line = _format == Format::Json
                           ? JsonLogLine(time, level, message)
                           : fmt::format("[{}] [{}] {}", time, LevelName(level), message);
    line += '\n';
    // The line is complete before the lock is taken, so threads wait only for the write itself.
    // Lines never interleave, though their timestamps may be slightly out of order.
    std::lock_guard<std::mutex> lock(_mutex);
    std::fwrite(line.data(), 1, line.size(), _out);
    // A line at a time: an operator tailing the log, or a crash, loses none.
    std::fflush(_out);
}

void ServerLog::Reopen() {
    if (_path.empty()) {
        return;
    }
    // Opened before the old file is closed, so a failure leaves a working handle to report
    // through.
    std::FILE* reopened = std::fopen(_path.c_str(), "a");
    if (!reopened) {
        Write(net::LogLevel::Error,
              fmt::format("cannot reopen the log file '{}': {}; still writing to the old one",
                          _path, std::strerror(errno)));
        return;
    }
    {
        // The scope ends before the Write below, which locks the same non-recursive mutex and
        // would otherwise deadlock.
        std::lock_guard<std::mutex> lock(_mutex);
        std::fclose(_out);
        _out = reopened;
    }
    Write(net::LogLevel::Info, "log file reopened");
}

net::LogSink ServerLog::Sink() {
    return [this](net::LogLevel level, std::string_view line) { Write(level, line); };
}

}  // namespace vellumbra::admin
