/*
 * Turns command line flags and config file text into a ServerOptions, driven by one table that
 * gives each option its key, help text, parser and printer. Config files are applied first and
 * flags second, both through Set, which looks the key up in the table and lets that row write the
 * field. Checks that depend on an allowed range or on several fields run last, on the merged
 * result. The help text comes from the same table. Failures travel back as error values with a
 * message that says where the bad input stood.
 */
#include <fmt/format.h>

#include <charconv>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <vellumbra/net/directory/redis_room_directory.hpp>
#include <vellumbra/net/server/server_options.hpp>

namespace vellumbra::net {

namespace {

// One row of the option table. Apply parses the text into its field and returns false when the
// text is not acceptable; Show prints the field's current value, which the help uses for defaults.
struct Option {
    const char* Key;
    const char* Help;
    std::function<bool(ServerOptions&, const std::string&)> Apply;
    std::function<std::string(const ServerOptions&)> Show;
};

// Parses the whole text as a T and writes out only on success, so a rejected value leaves the
// field as it was. The branch is picked at compile time from the type of the field.
template <class T>
bool ParseNumber(const std::string& text, T& out) {
    if constexpr (std::is_same_v<T, bool>) {
        // Only these two lower-case words count; "1", "yes" and "True" are refused.
        if (text != "true" && text != "false") {
            return false;
        }
        out = text == "true";
        return true;
    } else if constexpr (std::is_floating_point_v<T>) {
        try {
            std::size_t used = 0;
            double value = std::stod(text, &used);
            // stod stops quietly at the first character it can't use, so "5x" gives 5 with used at
            // 1 and is refused by the length test. Writing the sign test as a negation also
            // refuses NaN, for which every comparison is false.
            if (used != text.size() || !(value >= 0.0)) {
                return false;
            }
            out = static_cast<T>(value);
            return true;
        } catch (...) {
            // stod throws both when the text holds no number and when the number is out of range;
            // either becomes an ordinary rejection.
            return false;
        }
    } else {
        T value{};
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // from_chars reports an error when the number does not fit T, and end shows whether
        // trailing text was left over. It takes a minus sign only for signed types, and never a
        // leading plus or space, so "-1" works for a signed field and fails for an unsigned one.
        if (error != std::errc() || end != text.data() + text.size()) {
            return false;
        }
        out = value;
        return true;
    }
}

// FIELD is pasted in as text, so a nested path such as Core.MaxRooms works, and the lambdas need
// no captures. The field's declared type decides which values are accepted.
#define VB_NUMBER(KEY, HELP, FIELD)                                                                \
    Option {                                                                                       \
        KEY, HELP, [](ServerOptions& o, const std::string& v) { return ParseNumber(v, o.FIELD); }, \
            [](const ServerOptions& o) { return fmt::format("{}", o.FIELD); }                      \
    }
// Text is stored as given and never refused here; the options with a fixed form are checked once
// everything is merged. Show adds quotes so that an empty default stays visible in the help.
#define VB_TEXT(KEY, HELP, FIELD)                                               \
    Option {                                                                    \
        KEY, HELP,                                                              \
            [](ServerOptions& o, const std::string& v) {                        \
                o.FIELD = v;                                                    \
                return true;                                                    \
            },                                                                  \
            [](const ServerOptions& o) { return fmt::format("'{}'", o.FIELD); } \
    }

// The table is built on the first call and shared from then on. A new option needs just one row
// here to work as a flag, a config key and a help line. Row order is the order of the help, and
// keys must be unique because the lookup stops at the first match.
const std::vector<Option>& Options() {
    static const std::vector<Option> options = {
        VB_TEXT("bind", "address to listen on", Bind),
        VB_NUMBER("port", "UDP port to listen on (0 lets the system choose)", Port),
        VB_TEXT("app-identity", "application identity clients must present", Core.AppIdentity),
        VB_TEXT("game-version", "the only client version accepted (empty: any)", Core.GameVersion),
        VB_NUMBER("max-connections", "connections at once", Core.MaxConnections),
        VB_NUMBER("max-rooms", "rooms at once", Core.MaxRooms),
        VB_NUMBER("max-peers-per-room", "peers in one room, also with no room limit",
                  Core.MaxPeersPerRoom),
        VB_NUMBER("max-objects-per-peer", "networked objects one peer may create",
                  Core.MaxObjectsPerPeer),
        VB_NUMBER("max-properties-per-room", "room property keys", Core.MaxPropertiesPerRoom),
        VB_NUMBER("max-cache-bytes-per-room", "bytes of buffered calls, creations and properties",
                  Core.MaxCacheBytesPerRoom),
        VB_NUMBER("max-cache-bytes-per-peer",
                  "bytes of one peer's buffered calls and creations in its room's cache",
                  Core.MaxCacheBytesPerPeer),
        VB_NUMBER("messages-per-second", "sustained messages a peer may send",
                  Core.MessagesPerSecond),
        VB_NUMBER("message-burst", "messages a peer may send at once", Core.MessageBurst),
        VB_NUMBER("bytes-per-second", "sustained bytes a peer may send", Core.BytesPerSecond),
        VB_NUMBER("byte-burst", "bytes a peer may send at once", Core.ByteBurst),
        VB_NUMBER("control-requests-per-second",
                  "sustained room and ownership requests a peer may send",
                  Core.ControlRequestsPerSecond),
        VB_NUMBER("control-request-burst", "room and ownership requests a peer may send at once",
                  Core.ControlRequestBurst),
        VB_NUMBER("voice-bytes-per-second", "voice frame bytes a peer may send a second",
                  Core.VoiceBytesPerSecond),
        VB_NUMBER("voice-byte-burst", "voice frame bytes a peer may send at once",
                  Core.VoiceByteBurst),
        VB_NUMBER("max-malformed-messages", "malformed messages before a disconnect",
                  Core.MaxMalformedMessages),
        VB_NUMBER("room-list-interval-ms", "least time between room lists",
                  Core.RoomListIntervalMs),
        VB_NUMBER("server-time-start", "server time at start, in ms", Core.ServerTimeStart),
        VB_NUMBER("max-peers-per-address", "connections from one IP address",
                  Transport.MaxPeersPerAddress),
        VB_NUMBER("max-backlog-bytes", "unsent bytes towards one peer before it is dropped",
                  Transport.MaxBacklogBytes),
        VB_NUMBER("peer-timeout-ms", "silence before a peer is dropped", Transport.PeerTimeoutMs),
        VB_NUMBER("io-threads",
                  "threads for sockets and ENet beside the room logic (0: all on one thread)",
                  Transport.IoThreads),
        VB_TEXT("admin-bind", "address of the admin HTTP listener", Operations.AdminBind),
        VB_NUMBER("admin-port", "TCP port of the admin HTTP listener (0: any, -1: off)",
                  Operations.AdminPort),
        VB_TEXT("admin-token-file",
                "file holding the admin bearer token (else $VELLUMBRA_ADMIN_TOKEN)",
                Operations.AdminTokenFile),
        VB_TEXT("data-dir", "folder of the server's files (empty: XDG data home)",
                Operations.DataDir),
        VB_TEXT("usage-db", "usage collector database (empty: usage.sqlite3 in the data folder)",
                Operations.UsageDb),
        VB_TEXT("log-format", "log lines as text or json", Operations.LogFormat),
        VB_TEXT("log-file", "log to this file, reopened on SIGHUP (empty: standard output)",
                Operations.LogFile),
        VB_NUMBER("drain-seconds", "longest wait for goodbyes on SIGTERM", Operations.DrainSeconds),
        VB_NUMBER("send-interval-ms",
                  "streams and voice for one peer gather this long per datagram (0: every pass)",
                  Transport.SendIntervalMs),
        VB_TEXT("directory",
                "redis://HOST:PORT[/DB] of the room directory a cluster shares (empty: alone)",
                Cluster.Directory),
        VB_TEXT("directory-password-file",
                "file holding the directory's password (else $VELLUMBRA_REDIS_PASSWORD)",
                Cluster.DirectoryPasswordFile),
        VB_TEXT(
            "public-address",
            "HOST:PORT where clients reach this server, with --directory (PORT 0: the bound one)",
            Cluster.PublicAddress),
        VB_TEXT("cluster-secret-file",
                "file holding the secret the cluster signs its tickets with, with --directory",
                Cluster.SecretFile),
        VB_NUMBER("send-reliable-at-once",
                  "true: calls, events and room notifications skip the send interval",
                  Transport.SendReliableAtOnce),
    };
    return options;
}

#undef VB_NUMBER
#undef VB_TEXT

// Returns a pointer into the static table, so it stays valid after the call, or nullptr for an
// unknown key. Keys match exactly, including case.
const Option* Find(const std::string& key) {
    for (const Option& option : Options()) {
        if (key == option.Key) {
            return &option;
        }
    }
    return nullptr;
}

std::string Trim(const std::string& text) {
    // The carriage return is in the set so that files with CRLF line ends parse the same, since
    // getline strips only the line feed.
    std::size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) {
        return {};
    }
    std::size_t end = text.find_last_not_of(" \t\r");
    // Both positions are inclusive, hence the plus one: for two spaces, "ab" and a space, begin is
    // 2 and end is 3, which gives a length of 2.
    return text.substr(begin, end - begin + 1);
}

engine::Status Set(ServerOptions& options, const std::string& key, const std::string& value,
                   const std::string& where) {
    const Option* option = Find(key);
    if (!option) {
        return engine::Error{fmt::format("{}: unknown option '{}' (see --help)", where, key)};
    }
    if (!option->Apply(options, value)) {
        return engine::Error{
            fmt::format("{}: '{}' is not a valid value for {}", where, value, key)};
    }
    return {};
}

}  // namespace

// Applies the lines from top to bottom, so a repeated key takes its last value. It stops at the
// first bad line, and the lines before it stay applied to options.
engine::Status ApplyServerConfig(const std::string& text, ServerOptions& options) {
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        // The comment is cut off before the line is split, so a value can't contain '#'. Without
        // one, find returns npos and substr keeps the whole line.
        std::string content = Trim(line.substr(0, line.find('#')));
        if (content.empty()) {
            continue;
        }
        std::size_t equals = content.find('=');
        std::string where = fmt::format("config line {}", number);
        if (equals == std::string::npos) {
            return engine::Error{fmt::format("{}: expected 'key = value'", where)};
        }
        // Splits at the first equals sign, so later ones belong to the value: "a = b=c" gives key
        // "a" and value "b=c". Nothing after the sign is an empty value, which text options
        // accept.
        engine::Status status =
            Set(options, Trim(content.substr(0, equals)), Trim(content.substr(equals + 1)), where);
        if (!status) {
            return status;
        }
    }
    return {};
}

namespace {

engine::Status CheckOperations(const OperationsOptions& o) {
    // The field has to hold -1 as well as every port, so its type alone can't enforce this range.
    if (o.AdminPort < -1 || o.AdminPort > 65535) {
        return engine::Error{
            fmt::format("--admin-port: {} is not a port, 0 (any) or -1 (off)", o.AdminPort)};
    }
    if (o.LogFormat != "text" && o.LogFormat != "json") {
        return engine::Error{
            fmt::format("--log-format: '{}' is neither 'text' nor 'json'", o.LogFormat)};
    }
    return {};
}

engine::Status CheckCluster(const ClusterOptions& o) {
    // Without a directory the server stands alone, and the other cluster options are not looked
    // at.
    if (o.Directory.empty()) {
        return {};
    }
    if (auto address = ParseRedisUrl(o.Directory); !address) {
        return engine::Error{fmt::format("--directory: {}", address.ErrorMessage())};
    }
    // Searches from the right because an IPv6 host has colons of its own: "[::1]:7777" splits at
    // index 5.
    std::size_t colon = o.PublicAddress.rfind(':');
    unsigned port = 0;
    // The colon tests come first, since the pointer arithmetic after them needs a real position. A
    // colon at index 0 means the host is missing. Parsing must reach the end of the text, so
    // "host:80x" is refused, and "host:70000" fails the range test.
    if (colon == std::string::npos || colon == 0 ||
        std::from_chars(o.PublicAddress.data() + colon + 1,
                        o.PublicAddress.data() + o.PublicAddress.size(), port)
                .ptr != o.PublicAddress.data() + o.PublicAddress.size() ||
        port > 65535) {
        return engine::Error{
            "--directory needs --public-address HOST:PORT, where clients reach this server "
            "(PORT 0: the port it binds)"};
    }
    if (o.SecretFile.empty()) {
        return engine::Error{
            "--directory needs --cluster-secret-file: the servers sign their redirects with it"};
    }
    return {};
}

}  // namespace

// Walks the arguments twice, first for config files and then for all other flags. Several config
// files are applied in the order given, each overriding the ones before it.
engine::Result<ServerOptions> ParseServerOptions(const std::vector<std::string>& args) {
    ServerOptions options;
    // The config file first, wherever it stands, so that flags override it.
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string path;
        if (args[i] == "--config" && i + 1 < args.size()) {
            path = args[i + 1];
        } else if (args[i].rfind("--config=", 0) == 0) {
            // 9 is the length of "--config=".
            path = args[i].substr(9);
        } else {
            continue;
        }
        std::ifstream file(path);
        if (!file) {
            return engine::Error{fmt::format("cannot read the config file '{}'", path)};
        }
        std::stringstream text;
        text << file.rdbuf();
        engine::Status status = ApplyServerConfig(text.str(), options);
        if (!status) {
            return engine::Error{fmt::format("{}: {}", path, status.ErrorMessage())};
        }
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            // Parsing goes on after this, so a bad argument elsewhere is still reported as an
            // error instead of the help being shown.
            options.ShowHelp = true;
            continue;
        }
        if (arg.rfind("--", 0) != 0) {
            return engine::Error{fmt::format("unexpected argument '{}' (see --help)", arg)};
        }
        std::string key = arg.substr(2);
        std::string value;
        std::size_t equals = key.find('=');
        // Accepts both "--port=7777" and "--port 7777". With the equals form the value may be
        // empty.
        if (equals != std::string::npos) {
            value = key.substr(equals + 1);
            key = key.substr(0, equals);
        } else if (i + 1 < args.size()) {
            // Takes the next argument whatever it looks like, which is what lets "--admin-port -1"
            // work. It also means a boolean option needs its "true" or "false" spelled out.
            value = args[++i];
        } else {
            return engine::Error{fmt::format("--{} needs a value", key)};
        }
        // Already handled in the first pass. The skip comes after the value was consumed, as the
        // path would otherwise be taken for a stray argument.
        if (key == "config") {
            continue;
        }
        engine::Status status = Set(options, key, value, "--" + key);
        if (!status) {
            return engine::Error{status.ErrorMessage()};
        }
    }
    // Runs only after both sources are merged, so a directory set in the config file can be
    // completed by a --public-address flag.
    if (engine::Status status = CheckOperations(options.Operations); !status) {
        return engine::Error{status.ErrorMessage()};
    }
    if (engine::Status status = CheckCluster(options.Cluster); !status) {
        return engine::Error{status.ErrorMessage()};
    }
    return options;
}

std::string ServerOptionsHelp() {
    // A freshly built ServerOptions supplies the defaults shown, so the help follows the struct
    // without a second list to maintain.
    ServerOptions defaults;
    std::string out =
        "Usage: vellumbra-server [--config FILE] [--OPTION VALUE ...]\n"
        "The realtime room server. Every option is also a config file key (key = value).\n"
        "SIGTERM (or SIGINT) drains and stops it; SIGHUP reopens the log file.\n\n";
    out += fmt::format("  {:<28} {}\n", "--config FILE", "read options from FILE first");
    out += fmt::format("  {:<28} {}\n", "--help", "show this text");
    for (const Option& option : Options()) {
        // Two dashes plus a field of 26 fill the same 28 columns as the two lines above, which
        // keeps the descriptions aligned.
        out += fmt::format("  --{:<26} {} (default {})\n", option.Key, option.Help,
                           option.Show(defaults));
    }
    return out;
}

}  // namespace vellumbra::net
