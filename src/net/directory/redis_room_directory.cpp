/*
 * Keeps the room directory in Redis, so that servers in separate processes share it. Servers,
 * claims and listings are keys with a lifetime that Redis itself counts down; nowMs serves only to
 * space out connection attempts. Ordinary commands go through Pipeline on one connection, while
 * change notices arrive on a second one that is subscribed to a channel. Both are opened on first
 * use, dropped on a connection failure, and share one retry time and one last error. A separate
 * parser turns an address text into the settings' host, port and database.
 */
#include <fmt/format.h>
#include <hiredis/hiredis.h>
#include <poll.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <vellumbra/net/directory/redis_room_directory.hpp>

namespace vellumbra::net {

namespace {

// The three prefixes keep the kinds of record apart, so a scan for servers matches no claim or
// listing.
constexpr const char* SERVER_KEY = "vellumbra:server:";
constexpr const char* CLAIM_KEY = "vellumbra:claim:";
constexpr const char* LISTING_KEY = "vellumbra:listing:";
constexpr const char* CHANGE_CHANNEL = "vellumbra:room-list";
// Servers a directory lists at most: far more than a cluster runs, few
// enough that one scan reply stays small.
constexpr std::size_t MAX_CLUSTER_SERVERS = 1024;
// ServerAddresses skips longer ones, so such a server appears in neither Servers nor Listings.
constexpr std::size_t MAX_SERVER_ADDRESS_BYTES = 255;
// Change notices taken in one poll; the rest wait for the next.
constexpr int MAX_NOTICES_PER_POLL = 256;

// Claims or refreshes KEYS[1] for ARGV[1] unless another owner holds it, in
// one step on the Redis server; returns the holder afterwards.
constexpr const char* CLAIM_SCRIPT =
    "local holder = redis.call('GET', KEYS[1]) "
    "if holder == ARGV[1] then redis.call('PEXPIRE', KEYS[1], ARGV[2]) return ARGV[1] end "
    "if not holder then redis.call('SET', KEYS[1], ARGV[1], 'PX', ARGV[2]) return ARGV[1] end "
    "return holder";
// Deletes KEYS[1] only while ARGV[1] holds it.
constexpr const char* RELEASE_SCRIPT =
    "if redis.call('GET', KEYS[1]) == ARGV[1] then return redis.call('DEL', KEYS[1]) end "
    "return 0";

// The deleters let unique_ptr release hiredis objects on every return path; unique_ptr does not
// call them for null.
struct ContextFree {
    void operator()(redisContext* context) const { redisFree(context); }
};
struct ReplyFree {
    void operator()(redisReply* reply) const { freeReplyObject(reply); }
};
using Context = std::unique_ptr<redisContext, ContextFree>;
using Reply = std::unique_ptr<redisReply, ReplyFree>;

// Copies by length and not up to a zero byte, since encoded listings are binary. The reply must be
// of a kind that carries text, such as a string or an error.
std::string ReplyText(const redisReply& reply) {
    return std::string(reply.str, reply.len);
}

// Twelve peers of a capacity of 64 become "12 64". The address is left out because the key already
// holds it.
std::string EncodeServer(const ServerRecord& server) {
    return fmt::format("{} {}", server.PeerCount, server.Capacity);
}

// Takes the address from the key and the two numbers from the value, and yields nothing if the
// value is not exactly in the form EncodeServer writes.
std::optional<ServerRecord> DecodeServer(std::string address, std::string_view text) {
    ServerRecord record{std::move(address), 0, 0};
    std::size_t space = text.find(' ');
    if (space == std::string_view::npos) {
        return std::nullopt;
    }
    auto peers = std::from_chars(text.data(), text.data() + space, record.PeerCount);
    auto capacity =
        std::from_chars(text.data() + space + 1, text.data() + text.size(), record.Capacity);
    // Each number must fill its whole part: "12 64" passes, while "12 64x" stops before the x and
    // "12 " has no second number, so both are refused.
    if (peers.ec != std::errc{} || peers.ptr != text.data() + space || capacity.ec != std::errc{} ||
        capacity.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return record;
}

// Holds two connections because a subscribed one is given over to notices. The public methods
// build commands and read the replies; the private ones open connections, send and turn failures
// into errors.
class RedisRoomDirectory : public RoomDirectory {
public:
    explicit RedisRoomDirectory(RedisDirectorySettings settings) : _settings(std::move(settings)) {}

    engine::Status Register(const ServerRecord& server, std::int64_t lifetimeMs,
                            std::int64_t nowMs) override {
        std::string key = SERVER_KEY + server.Address;
        std::string value = EncodeServer(server);
        // SET with PX writes the value and its lifetime in one command, so a server that stops
        // registering disappears by itself. A repeated call replaces both.
        return Check(Command(nowMs, {"SET", key, value, "PX", std::to_string(lifetimeMs)}));
    }

    engine::Status Unregister(const std::string& address, std::int64_t nowMs) override {
        // Both keys go in one command, so no reader finds the listing gone but the server still
        // there. The notice follows, so those who hear it read the directory as it is afterwards.
        auto deleted =
            Command(nowMs, {"DEL", SERVER_KEY + address, std::string(LISTING_KEY) + address});
        if (!deleted) {
            return engine::Error{deleted.ErrorMessage()};
        }
        return Check(Command(nowMs, {"PUBLISH", CHANGE_CHANNEL, address}));
    }

    engine::Result<std::vector<ServerRecord>> Servers(std::int64_t nowMs) override {
        auto addresses = ServerAddresses(nowMs);
        if (!addresses) {
            return engine::Error{addresses.ErrorMessage()};
        }
        std::vector<ServerRecord> servers;
        // Redis refuses an MGET without keys, so an empty cluster is answered here.
        if (addresses.Value().empty()) {
            return servers;
        }
        std::vector<std::string> get{"MGET"};
        for (const std::string& address : addresses.Value()) {
            get.push_back(SERVER_KEY + address);
        }
        auto values = Command(nowMs, get);
        if (!values) {
            return engine::Error{values.ErrorMessage()};
        }
        const redisReply& reply = *values.Value();
        // MGET answers one element for each key in the order asked, which is why index i pairs a
        // value with its address. A missing key gives a nil element.
        for (std::size_t i = 0; i < reply.elements && i < addresses.Value().size(); ++i) {
            // A record that expired between the scan and the read is skipped.
            if (reply.element[i]->type == REDIS_REPLY_STRING) {
                if (auto record =
                        DecodeServer(addresses.Value()[i], ReplyText(*reply.element[i]))) {
                    servers.push_back(std::move(*record));
                }
            }
        }
        return servers;
    }

    engine::Result<std::string> ClaimRoom(const std::string& room, const std::string& owner,
                                          std::int64_t lifetimeMs, std::int64_t nowMs) override {
        // The "1" tells Redis that one key follows; the arguments after it reach the script as
        // ARGV[1], the owner, and ARGV[2], the lifetime in milliseconds. Another server's claim is
        // no error: its name is returned.
        auto holder = Command(nowMs, {"EVAL", CLAIM_SCRIPT, "1", CLAIM_KEY + room, owner,
                                      std::to_string(lifetimeMs)});
        if (!holder) {
            return engine::Error{holder.ErrorMessage()};
        }
        if (holder.Value()->type != REDIS_REPLY_STRING) {
            return engine::Error{"the room directory answered a claim with no owner"};
        }
        return ReplyText(*holder.Value());
    }

    engine::Result<std::vector<std::string>> RefreshClaims(const std::string& owner,
                                                           const std::vector<std::string>& rooms,
                                                           std::int64_t lifetimeMs,
                                                           std::int64_t nowMs) override {
        // One round trip for all of them: the commands are queued, then the
        // replies read in order.
        std::vector<std::vector<std::string>> commands;
        for (const std::string& room : rooms) {
            commands.push_back(
                {"EVAL", CLAIM_SCRIPT, "1", CLAIM_KEY + room, owner, std::to_string(lifetimeMs)});
        }
        auto replies = Pipeline(nowMs, commands);
        if (!replies) {
            return engine::Error{replies.ErrorMessage()};
        }
        std::vector<std::string> lost;
        for (std::size_t i = 0; i < rooms.size(); ++i) {
            const redisReply& reply = *replies.Value()[i];
            // Replies come in the order of the rooms, so index i fits both. A room counts as lost
            // when the script names another holder or answers with something other than text.
            if (reply.type != REDIS_REPLY_STRING || ReplyText(reply) != owner) {
                lost.push_back(rooms[i]);
            }
        }
        return lost;
    }

    engine::Status ReleaseRoom(const std::string& room, const std::string& owner,
                               std::int64_t nowMs) override {
        // The script compares and deletes in one step, so a claim that passed to another owner in
        // the meantime is not removed. Its answer of 0 for a room not held still counts as
        // success.
        return Check(Command(nowMs, {"EVAL", RELEASE_SCRIPT, "1", CLAIM_KEY + room, owner}));
    }

    engine::Result<std::optional<std::string>> OwnerOf(const std::string& room,
                                                       std::int64_t nowMs) override {
        auto holder = Command(nowMs, {"GET", CLAIM_KEY + room});
        if (!holder) {
            return engine::Error{holder.ErrorMessage()};
        }
        // Redis answers nil for a key that is missing or expired, which means nobody owns the
        // room.
        if (holder.Value()->type != REDIS_REPLY_STRING) {
            return std::optional<std::string>{};
        }
        return std::optional<std::string>{ReplyText(*holder.Value())};
    }

    engine::Status PublishListings(const std::string& address,
                                   const std::vector<RoomListing>& rooms, bool changed,
                                   std::int64_t lifetimeMs, std::int64_t nowMs) override {
        RoomList list;
        // Only the first MAX_LISTED_ROOMS rooms are stored.
        list.Rooms.assign(rooms.begin(), rooms.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                             rooms.size(), MAX_LISTED_ROOMS)));
        std::vector<std::uint8_t> bytes = Encode(ServerMessage{std::move(list)});
        // The listing is set before the notice is queued on the same connection, so a server that
        // reacts to the notice can already read the new list. Without a change, only the value and
        // its lifetime are renewed.
        std::vector<std::vector<std::string>> commands{{"SET", LISTING_KEY + address,
                                                        std::string(bytes.begin(), bytes.end()),
                                                        "PX", std::to_string(lifetimeMs)}};
        if (changed) {
            commands.push_back({"PUBLISH", CHANGE_CHANNEL, address});
        }
        // Notices carry the publisher's address. It is noted before sending, so TakeChangeNotice
        // can tell this server's own notice from the others.
        _publishedAs = address;
        auto replies = Pipeline(nowMs, commands);
        return replies ? engine::Status{} : engine::Status{engine::Error{replies.ErrorMessage()}};
    }

    // Starts from the registered servers, so a listing whose server key has expired is not asked
    // for. A server with no listing, or one that does not decode to a room list, is simply absent
    // from the result.
    engine::Result<ClusterListings> Listings(std::int64_t nowMs) override {
        auto addresses = ServerAddresses(nowMs);
        if (!addresses) {
            return engine::Error{addresses.ErrorMessage()};
        }
        ClusterListings listings;
        if (addresses.Value().empty()) {
            return listings;
        }
        std::vector<std::string> get{"MGET"};
        for (const std::string& address : addresses.Value()) {
            get.push_back(LISTING_KEY + address);
        }
        auto values = Command(nowMs, get);
        if (!values) {
            return engine::Error{values.ErrorMessage()};
        }
        const redisReply& reply = *values.Value();
        for (std::size_t i = 0; i < reply.elements && i < addresses.Value().size(); ++i) {
            if (reply.element[i]->type != REDIS_REPLY_STRING) {
                continue;
            }
            // Another server wrote it, so it is checked as any bytes from the
            // network are.
            std::string_view text(reply.element[i]->str, reply.element[i]->len);
            auto decoded = DecodeServerMessage(std::span<const std::uint8_t>(
                reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
            if (decoded && std::holds_alternative<RoomList>(decoded.Value())) {
                listings[addresses.Value()[i]] = std::get<RoomList>(decoded.Value()).Rooms;
            }
        }
        return listings;
    }

    // Drains waiting notices without blocking for new ones and folds them into one answer. Opening
    // the subscription, on the first call or after a loss, can still wait up to the connection
    // timeout.
    engine::Result<bool> TakeChangeNotice(std::int64_t nowMs) override {
        if (auto subscribed = Subscribe(nowMs); !subscribed) {
            return engine::Error{subscribed.ErrorMessage()};
        }
        bool changed = false;
        for (int taken = 0; taken < MAX_NOTICES_PER_POLL; ++taken) {
            void* raw = nullptr;
            // Takes a message already buffered by an earlier read, without touching the socket;
            // raw stays null when no complete one is there.
            if (redisGetReplyFromReader(_subscriber.get(), &raw) != REDIS_OK) {
                return Lose(_subscriber, nowMs);
            }
            if (!raw) {
                // Nothing parsed yet: read what the socket holds, without
                // waiting, and try once more.
                pollfd ready{_subscriber->fd, POLLIN, 0};
                // A timeout of zero makes poll return at once; no data, or a failed poll, ends the
                // loop.
                if (poll(&ready, 1, 0) <= 0) {
                    break;
                }
                if (redisBufferRead(_subscriber.get()) != REDIS_OK) {
                    return Lose(_subscriber, nowMs);
                }
                if (redisGetReplyFromReader(_subscriber.get(), &raw) != REDIS_OK) {
                    return Lose(_subscriber, nowMs);
                }
                // Only part of a message has arrived. The reader keeps it, and a later call
                // completes it.
                if (!raw) {
                    break;
                }
            }
            Reply message(static_cast<redisReply*>(raw));
            // ["message", channel, publisher]; its own notices a server ignores.
            if (message->type == REDIS_REPLY_ARRAY && message->elements == 3 &&
                message->element[2]->type == REDIS_REPLY_STRING &&
                ReplyText(*message->element[2]) != _publishedAs) {
                changed = true;
            }
        }
        return changed;
    }

private:
    // Accepts null, which hiredis returns when it cannot even allocate a context.
    std::string Describe(const redisContext* context) const {
        return fmt::format("the room directory at {}:{} cannot be reached ({})",
                           _settings.Address.Host, _settings.Address.Port,
                           context && context->err ? context->errstr : "no connection");
    }

    // Opens a connection, with AUTH and SELECT; nullptr and _lastError set
    // when it fails.
    Context Open(std::int64_t nowMs) {
        // After a failure at 10000 with an interval of 2000, calls before 12000 fail at once with
        // the earlier _lastError, so callers do not sit through a connect timeout each time. The
        // wait covers both connections.
        if (nowMs < _retryAtMs) {
            return nullptr;
        }
        // Splits milliseconds into seconds and microseconds: 1500 becomes 1 s and 500000 us.
        timeval timeout{static_cast<time_t>(_settings.TimeoutMs / 1000),
                        static_cast<suseconds_t>((_settings.TimeoutMs % 1000) * 1000)};
        Context context(redisConnectWithTimeout(_settings.Address.Host.c_str(),
                                                _settings.Address.Port, timeout));
        if (!context || context->err) {
            _lastError = Describe(context.get());
            _retryAtMs = nowMs + _settings.RetryIntervalMs;
            return nullptr;
        }
        // The connect timeout covers only connecting; this bounds later reads and writes as well.
        redisSetTimeout(context.get(), timeout);
        // Sends one setup command and waits for its answer. The label and not the arguments goes
        // into the error, which keeps the password out of it.
        auto greet = [&](std::vector<std::string> args, const char* what) {
            Reply reply = Send(context.get(), args);
            if (!reply || reply->type == REDIS_REPLY_ERROR) {
                // The reply's text is Redis's; it never holds the password.
                _lastError = fmt::format("the room directory at {}:{} refused {} ({})",
                                         _settings.Address.Host, _settings.Address.Port, what,
                                         reply ? ReplyText(*reply) : Describe(context.get()));
                return false;
            }
            return true;
        };
        // AUTH comes first because a Redis that requires a password refuses SELECT before it. A
        // new connection already uses database 0, so that needs no command.
        if ((!_settings.Password.empty() && !greet({"AUTH", _settings.Password}, "the password")) ||
            (_settings.Address.Database != 0 &&
             !greet({"SELECT", std::to_string(_settings.Address.Database)}, "the database"))) {
            _retryAtMs = nowMs + _settings.RetryIntervalMs;
            return nullptr;
        }
        return context;
    }

    // Sends one command and waits for its reply, for use while a connection is being set up. The
    // pointers refer into args, which outlives the call; null means the connection failed.
    static Reply Send(redisContext* context, const std::vector<std::string>& args) {
        std::vector<const char*> argv;
        std::vector<std::size_t> lengths;
        for (const std::string& arg : args) {
            argv.push_back(arg.data());
            lengths.push_back(arg.size());
        }
        return Reply(static_cast<redisReply*>(
            redisCommandArgv(context, static_cast<int>(argv.size()), argv.data(), lengths.data())));
    }

    // Opens the command connection if there is none; an open one is taken as it is, and a break
    // shows up only when Pipeline uses it.
    engine::Status Connected(std::int64_t nowMs) {
        if (!_commands) {
            _commands = Open(nowMs);
        }
        return _commands ? engine::Status{} : engine::Status{engine::Error{_lastError}};
    }

    // Drops the given connection so that the next use opens a new one once the retry time has
    // come. The text must be built before the reset, since errstr lives inside the context.
    engine::Error Lose(Context& context, std::int64_t nowMs) {
        _lastError = Describe(context.get());
        context.reset();
        _retryAtMs = nowMs + _settings.RetryIntervalMs;
        return engine::Error{_lastError};
    }

    engine::Result<Reply> Command(std::int64_t nowMs, const std::vector<std::string>& args) {
        auto replies = Pipeline(nowMs, {args});
        if (!replies) {
            return engine::Error{replies.ErrorMessage()};
        }
        // Pipeline returns one reply for each command on success, so element 0 exists.
        return std::move(replies.Value()[0]);
    }

    // Queues all commands, then reads one reply for each. It is not a transaction: when one
    // command is refused, the others may still have taken effect although the whole call reports
    // an error.
    engine::Result<std::vector<Reply>> Pipeline(std::int64_t nowMs,
                                                const std::vector<std::vector<std::string>>& all) {
        if (auto connected = Connected(nowMs); !connected) {
            return engine::Error{connected.ErrorMessage()};
        }
        for (const auto& args : all) {
            std::vector<const char*> argv;
            std::vector<std::size_t> lengths;
            for (const std::string& arg : args) {
                argv.push_back(arg.data());
                lengths.push_back(arg.size());
            }
            // This only fills the output buffer; the first redisGetReply below sends it. On
            // failure the connection is dropped, and the commands queued so far go with it.
            if (redisAppendCommandArgv(_commands.get(), static_cast<int>(argv.size()), argv.data(),
                                       lengths.data()) != REDIS_OK) {
                return Lose(_commands, nowMs);
            }
        }
        std::vector<Reply> replies;
        for (std::size_t i = 0; i < all.size(); ++i) {
            void* raw = nullptr;
            if (redisGetReply(_commands.get(), &raw) != REDIS_OK || !raw) {
                return Lose(_commands, nowMs);
            }
            replies.emplace_back(static_cast<redisReply*>(raw));
        }
        // Refusals are looked for only after every reply has been read. Returning earlier would
        // leave replies on the connection, and the next command would take them for its own.
        for (const Reply& reply : replies) {
            if (reply->type == REDIS_REPLY_ERROR) {
                return engine::Error{
                    fmt::format("the room directory refused a command ({})", ReplyText(*reply))};
            }
        }
        return replies;
    }

    static engine::Status Check(const engine::Result<Reply>& reply) {
        return reply ? engine::Status{} : engine::Status{engine::Error{reply.ErrorMessage()}};
    }

    // Lists the registered servers by walking the key space in pages. SCAN does not block Redis
    // the way KEYS would, but a page may be empty before the walk is over.
    engine::Result<std::vector<std::string>> ServerAddresses(std::int64_t nowMs) {
        std::vector<std::string> addresses;
        std::string cursor = "0";
        const std::string pattern = std::string(SERVER_KEY) + "*";
        const std::size_t prefix = std::string_view(SERVER_KEY).size();
        do {
            auto page = Command(nowMs, {"SCAN", cursor, "MATCH", pattern, "COUNT", "1000"});
            if (!page) {
                return engine::Error{page.ErrorMessage()};
            }
            const redisReply& reply = *page.Value();
            // A scan answers with two elements, the next cursor and an array of keys; the shape is
            // checked before either is read.
            if (reply.type != REDIS_REPLY_ARRAY || reply.elements != 2 ||
                reply.element[0]->type != REDIS_REPLY_STRING ||
                reply.element[1]->type != REDIS_REPLY_ARRAY) {
                return engine::Error{"the room directory answered a scan oddly"};
            }
            cursor = ReplyText(*reply.element[0]);
            const redisReply& keys = *reply.element[1];
            for (std::size_t i = 0; i < keys.elements; ++i) {
                // Cutting the prefix turns "vellumbra:server:alpha" into "alpha", and a key with
                // nothing after the prefix is skipped. Once the limit is reached, further keys are
                // ignored while the scan runs on to its end.
                if (keys.element[i]->type == REDIS_REPLY_STRING && keys.element[i]->len > prefix &&
                    keys.element[i]->len - prefix <= MAX_SERVER_ADDRESS_BYTES &&
                    addresses.size() < MAX_CLUSTER_SERVERS) {
                    addresses.push_back(ReplyText(*keys.element[i]).substr(prefix));
                }
            }
        } while (cursor != "0");
        // A scan may return a key twice.
        std::sort(addresses.begin(), addresses.end());
        // unique removes only neighbours, hence the sort before it.
        addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
        return addresses;
    }

    engine::Status Subscribe(std::int64_t nowMs) {
        if (_subscriber) {
            return {};
        }
        _subscriber = Open(nowMs);
        if (!_subscriber) {
            return engine::Error{_lastError};
        }
        // The confirmation is read here, so TakeChangeNotice normally meets only notices. The
        // connection is kept only if this succeeds, which is why a non-null _subscriber means
        // subscribed.
        Reply reply = Send(_subscriber.get(), {"SUBSCRIBE", CHANGE_CHANNEL});
        if (!reply || reply->type != REDIS_REPLY_ARRAY) {
            return Lose(_subscriber, nowMs);
        }
        return {};
    }

    RedisDirectorySettings _settings;
    Context _commands;
    Context _subscriber;
    std::string _lastError;
    // Set by a failure on either connection and checked only in Open, so a connection that still
    // stands keeps working during the wait.
    std::int64_t _retryAtMs = 0;
    std::string _publishedAs;
};

}  // namespace

// Cuts the text from the outside in: scheme, then database, then port, and what is left is the
// host. After the scheme, "cache:6380/2" gives database 2, port 6380 and host "cache". Without a
// database or port, the defaults of RedisAddress stay.
engine::Result<RedisAddress> ParseRedisUrl(const std::string& url) {
    const std::string scheme = "redis://";
    if (url.rfind(scheme, 0) != 0) {
        return engine::Error{fmt::format("'{}' is not a redis://HOST:PORT[/DB] address", url)};
    }
    std::string rest = url.substr(scheme.size());
    // Checked before the errors that quote parts of the address, and the message does not repeat
    // the text, so a password typed there is not printed.
    if (rest.find('@') != std::string::npos) {
        return engine::Error{
            "the directory address must not hold a password: give it in a file "
            "(--directory-password-file) or in VELLUMBRA_REDIS_PASSWORD"};
    }
    RedisAddress address;
    std::size_t slash = rest.find('/');
    if (slash != std::string::npos) {
        std::string db = rest.substr(slash + 1);
        auto parsed = std::from_chars(db.data(), db.data() + db.size(), address.Database);
        // The number must fill the whole part: "2x" is refused, and so is a trailing slash with
        // nothing behind it.
        if (db.empty() || parsed.ec != std::errc{} || parsed.ptr != db.data() + db.size()) {
            return engine::Error{fmt::format("'{}' is not a database number", db)};
        }
        rest.resize(slash);
    }
    std::size_t colon = rest.rfind(':');
    // With no colon, colon is npos and substr takes the whole text as the host.
    address.Host = rest.substr(0, colon);
    if (colon != std::string::npos) {
        std::string port = rest.substr(colon + 1);
        // Wider than a port, so 70000 is read in full and then refused by the range check before
        // the cast to 16 bits.
        unsigned value = 0;
        auto parsed = std::from_chars(port.data(), port.data() + port.size(), value);
        if (port.empty() || parsed.ec != std::errc{} || parsed.ptr != port.data() + port.size() ||
            value == 0 || value > 65535) {
            return engine::Error{fmt::format("'{}' is not a port", port)};
        }
        address.Port = static_cast<std::uint16_t>(value);
    }
    if (address.Host.empty()) {
        return engine::Error{fmt::format("'{}' names no host", url)};
    }
    return address;
}

// Connects to nothing yet: an unreachable Redis shows up as an error from the first call that
// needs it.
std::unique_ptr<RoomDirectory> CreateRedisRoomDirectory(RedisDirectorySettings settings) {
    return std::make_unique<RedisRoomDirectory>(std::move(settings));
}

}  // namespace vellumbra::net
