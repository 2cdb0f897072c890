/*
 * Renders the server's counters, histograms and latest room snapshot as one text page for a
 * metrics scraper, and reads the process's own CPU time and memory from /proc. FormatMetrics
 * passes one Exposition through the page from top to bottom: a family's header goes in first, its
 * samples follow, and the finished string is moved out at the end. Counters are read one by one
 * while the page is built, but gauges come from a single snapshot, so the two may describe
 * slightly different moments. The process figures are handed in by the caller rather than read
 * during formatting.
 */
#include "server/admin/metrics_text.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vellumbra/net/protocol.hpp>

namespace vellumbra::admin {

namespace {

// An append-only buffer for the page. Names, help texts and labels go in exactly as given, without
// escaping, so callers must pass text that is already valid in the format: help on one line, label
// values free of quotes and backslashes. A name's Header must come once, before its samples; the
// class does not track this.
class Exposition {
public:
    void Header(const char* name, const char* type, const char* help) {
        fmt::format_to(std::back_inserter(_text), "# HELP {} {}\n# TYPE {} {}\n", name, help, name,
                       type);
    }
    // labels is the inside of the braces, such as kind="x", without the braces themselves. Empty
    // labels leave the braces out altogether.
    template <class T>
    void Sample(const char* name, T value, std::string_view labels = {}) {
        if (labels.empty()) {
            fmt::format_to(std::back_inserter(_text), "{} {}\n", name, value);
        } else {
            // Doubled braces print as single ones: name a, labels code="b" and value 3 give
            // a{code="b"} 3.
            fmt::format_to(std::back_inserter(_text), "{}{{{}}} {}\n", name, labels, value);
        }
    }
    template <class T>
    void Single(const char* name, const char* type, const char* help, T value) {
        Header(name, type, help);
        Sample(name, value);
    }
    // One sample per message kind from the clients (fromServer false) or
    // from the server.
    void PerKind(const char* name, const char* help, const std::array<net::Counter, 256>& counts,
                 bool fromServer) {
        Header(name, "counter", help);
        // Both directions share one array of 256 counters, split at SERVER_KIND_BASE: client kinds
        // lie below it, server kinds from it upwards. The two ranges never overlap.
        std::size_t first = fromServer ? net::SERVER_KIND_BASE : 0;
        std::size_t end = fromServer ? counts.size() : net::SERVER_KIND_BASE;
        for (std::size_t kind = first; kind < end; ++kind) {
            const char* kindName = net::KindName(static_cast<std::uint8_t>(kind));
            // Numbers without a kind behind them are named "unknown" and skipped, so the family
            // holds named kinds only. A named kind is listed even while its counter is still zero.
            if (std::strcmp(kindName, "unknown") != 0) {
                Sample(name, counts[kind].Value(), fmt::format("kind=\"{}\"", kindName));
            }
        }
    }
    // Bounds are divided by scale for the le labels and the sum (microseconds
    // become seconds with 1e6).
    void Distribution(const char* name, const char* help, const net::Histogram& histogram,
                      double scale) {
        // The samples take the suffixes _bucket, _sum and _count, while the header carries the
        // bare name, as the format wants for a histogram.
        Header(name, "histogram", help);
        std::string bucket = std::string(name) + "_bucket";
        const auto& bounds = histogram.Bounds();
        // Read the count first: a pass may land between the reads, and
        // buckets read later are never below a count read earlier.
        std::uint64_t count = histogram.Count();
        // Each bucket counts everything up to its bound, not just its own slice. With a scale of
        // 1e6, a bound of 500000 is labelled le="0.5".
        for (std::size_t i = 0; i < bounds.size(); ++i) {
            Sample(bucket.c_str(), histogram.Cumulative(i),
                   fmt::format("le=\"{}\"", static_cast<double>(bounds[i]) / scale));
        }
        // If the count was read as 10 and another observation landed before this line, Cumulative
        // gives 11 and 11 is used. The same number serves the +Inf bucket and _count below, which
        // the format requires to be equal.
        std::uint64_t all = std::max(count, histogram.Cumulative(bounds.size()));
        Sample(bucket.c_str(), all, "le=\"+Inf\"");
        // Uses the same scale as the bounds, so that sum divided by count is an average in the
        // unit of the le labels.
        Sample((std::string(name) + "_sum").c_str(), static_cast<double>(histogram.Sum()) / scale);
        Sample((std::string(name) + "_count").c_str(), all);
    }

    // Moves the buffer out, so this is the last call on an Exposition.
    std::string Take() { return std::move(_text); }

private:
    std::string _text;
};

}  // namespace

// Figures that cannot be read stay at zero instead of failing the call. UptimeSeconds is left
// alone here.
ProcessUsage ReadProcessUsage() {
    ProcessUsage usage;
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name may hold spaces and parentheses; fields count from
    // after its closing parenthesis, utime and stime being the 12th and 13th.
    std::size_t close = text.rfind(')');
    // An unreadable stat file leaves the text empty; no parenthesis is found then and the CPU time
    // stays zero.
    if (close != std::string::npos) {
        // Skips the parenthesis and the space after it. For "42 (a b) S 1 ..." the first field
        // read is S, which the loop counts as number 1.
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        unsigned long long user = 0;
        unsigned long long system = 0;
        for (int i = 1; i <= 13 && fields >> field; ++i) {
            if (i == 12) {
                user = std::stoull(field);
            } else if (i == 13) {
                system = std::stoull(field);
            }
        }
        // The kernel counts in clock ticks: 250 ticks at 100 per second are 2.5 seconds. sysconf
        // returns -1 on failure, and the max turns that into a divisor of 1.
        usage.CpuSeconds = static_cast<double>(user + system) /
                           static_cast<double>(std::max(1L, sysconf(_SC_CLK_TCK)));
    }
    std::ifstream statm("/proc/self/statm");
    unsigned long long size = 0;
    unsigned long long resident = 0;
    // The first two numbers are total and resident size in pages, so 3 resident pages of 4096
    // bytes give 12288. Both must parse before anything is stored.
    if (statm >> size >> resident) {
        usage.ResidentBytes = resident * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
    }
    return usage;
}

std::string FormatMetrics(const net::ServerMetrics& metrics, const AdminView* view,
                          const ProcessUsage& process) {
    Exposition out;
    // Supplies the gauges when view is null. The reference below binds to it or to the view's
    // snapshot without copying, so it must stay in scope as long as server is used.
    net::ServerSnapshot empty;
    const net::ServerSnapshot& server = view ? view->Server : empty;
    std::size_t cacheSum = 0;
    std::size_t cacheLargest = 0;
    // One walk finds both figures: rooms of 100, 300 and 50 bytes give a sum of 450 and a largest
    // of 300. Without rooms both stay 0.
    for (const net::RoomSnapshot& room : server.Rooms) {
        cacheSum += room.CacheBytes;
        cacheLargest = std::max(cacheLargest, room.CacheBytes);
    }
    out.Single("vellumbra_peers_connected", "gauge", "Connections open on the room server.",
               server.Connections);
    out.Single("vellumbra_peers_in_rooms", "gauge", "Active peers in rooms.", server.PeersInRooms);
    out.Single("vellumbra_rooms", "gauge", "Rooms open.", server.Rooms.size());
    out.Single("vellumbra_lobby_members", "gauge", "Connections in the lobby.",
               server.LobbyMembers);
    out.PerKind("vellumbra_messages_received_total", "Messages received, by kind.",
                metrics.MessagesIn, false);
    out.PerKind("vellumbra_received_bytes_total", "Bytes of messages received, by kind.",
                metrics.BytesIn, false);
    out.PerKind("vellumbra_messages_sent_total", "Messages sent to peers, by kind.",
                metrics.MessagesOut, true);
    out.PerKind("vellumbra_sent_bytes_total", "Bytes of messages sent to peers, by kind.",
                metrics.BytesOut, true);
    out.Single("vellumbra_malformed_messages_total", "counter",
               "Messages dropped because they did not decode.", metrics.MalformedMessages.Value());
    out.Header("vellumbra_refusals_total", "counter", "Requests refused, by refusal code.");
    // Entry 0 is not exported, and the last code is included. The uint8_t counter ends the loop
    // only while REFUSAL_CODE_LAST is below 255; the same holds for the causes further down.
    for (std::uint8_t code = 1; code <= net::REFUSAL_CODE_LAST; ++code) {
        out.Sample(
            "vellumbra_refusals_total", metrics.Refusals[code].Value(),
            fmt::format("code=\"{}\"", net::RefusalCodeName(static_cast<net::RefusalCode>(code))));
    }
    out.Header("vellumbra_disconnects_total", "counter", "Connections the server ended, by cause.");
    for (std::uint8_t cause = 1; cause <= net::DISCONNECT_CAUSE_LAST; ++cause) {
        out.Sample("vellumbra_disconnects_total", metrics.Disconnects[cause].Value(),
                   fmt::format("cause=\"{}\"",
                               net::DisconnectCauseName(static_cast<net::DisconnectCause>(cause))));
    }
    // This and the next family repeat single entries of the disconnects family under names of
    // their own, so adding them to that family's total would count those peers twice.
    out.Single(
        "vellumbra_rate_limited_peers_total", "counter",
        "Peers disconnected for sending over their rate.",
        metrics.Disconnects[static_cast<std::uint8_t>(net::DisconnectCause::RateLimitExceeded)]
            .Value());
    out.Single("vellumbra_backlog_dropped_peers_total", "counter",
               "Peers disconnected because too much waited to be sent to them.",
               metrics.Disconnects[static_cast<std::uint8_t>(net::DisconnectCause::BacklogExceeded)]
                   .Value());
    out.Single("vellumbra_cache_bytes", "gauge",
               "Bytes of buffered calls, creations and properties over all rooms.", cacheSum);
    out.Single("vellumbra_cache_bytes_largest_room", "gauge",
               "Bytes held by the room holding the most.", cacheLargest);
    out.Single("vellumbra_voice_frames_relayed_total", "counter",
               "Voice frames queued towards peers.", metrics.VoiceRelayed.Value());
    out.Single("vellumbra_voice_frames_dropped_total", "counter",
               "Voice frames dropped because an I/O thread was behind.",
               metrics.VoiceDropped.Value());
    out.Single("vellumbra_stream_messages_dropped_total", "counter",
               "State-stream messages dropped because an I/O thread was behind.",
               metrics.StreamsDropped.Value());
    out.Distribution("vellumbra_room_pass_seconds",
                     "Work of one room-thread pass, waiting for traffic excluded.",
                     metrics.PassMicros, 1e6);
    out.Distribution("vellumbra_io_handover_queue_depth",
                     "Messages already waiting for an I/O thread when the room thread hands it "
                     "more.",
                     metrics.HandOverDepth, 1.0);
    // Rates are counts over this clock's difference, wherever they are read.
    out.Single("vellumbra_uptime_seconds", "gauge", "Seconds since the admin listener started.",
               process.UptimeSeconds);
    out.Single("process_cpu_seconds_total", "counter", "User and system CPU time of the process.",
               process.CpuSeconds);
    out.Single("process_resident_memory_bytes", "gauge", "Resident memory of the process.",
               process.ResidentBytes);
    return out.Take();
}

}  // namespace vellumbra::admin
