/*
 * Answers the operator's HTTP requests on a few listener threads. Start binds the port, hands
 * every method and path to one Route function, and runs the accept loop on its own thread. Reads
 * take the latest view from the board, so they show the room thread's last published state rather
 * than touching live rooms. Writes pass the method check, then the token check, and then block in
 * the board's Submit until the room thread answers or the wait runs out. The board, the metrics
 * and the usage collector are held as plain pointers and must outlive the listener.
 */
#include "server/admin/admin_server.hpp"

#include <fmt/format.h>
#include <httplib.h>

#include <charconv>
#include <regex>
#include <thread>

#include "server/admin/dashboard_page.hpp"
#include "server/admin/metrics_text.hpp"
#include "server/admin/rooms_json.hpp"
#include "server/admin/usage_collector.hpp"

namespace vellumbra::admin {

namespace {

// The dashboard's polls, a monitoring scraper and an operator at once; more
// would only take CPU from the room thread.
constexpr std::size_t LISTENER_THREADS = 4;
// The largest body any endpoint takes: a usage record post.
constexpr std::size_t MAX_BODY_BYTES = 16 * 1024;

// Adds the final newline itself, so callers pass the bare sentence. It overwrites any status and
// body set before.
void Text(httplib::Response& response, int status, const std::string& body) {
    response.status = status;
    response.set_content(body + "\n", "text/plain; charset=utf-8");
}

// Sets no status: httplib fills in 200 when a handler leaves it unset, so error answers must go
// through Text instead.
void Json(httplib::Response& response, const nlohmann::json& body) {
    // Nicknames and room names come from the network: bytes that are not
    // UTF-8 are replaced rather than failing the answer.
    response.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                         "application/json");
}

void Send(httplib::Response& response, const HttpAnswer& answer) {
    response.status = answer.Status;
    response.set_content(answer.Body, answer.ContentType);
}

// Accepts a whole decimal number from 1 to 4294967295 and nothing else. from_chars skips no white
// space and takes no sign, so " 7" and "+7" fail. "12a" stops at the 'a', which the end check
// catches, and 4294967296 comes back as out of range. Zero is refused too.
std::optional<std::uint32_t> ParseConnection(const std::string& text) {
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

// Everything the listener thread and the handlers touch lives here, on the heap. They hold a raw
// pointer to it, which stays good when the owning unique_ptr moves from Start into the
// AdminServer.
struct AdminServer::Impl {
    Config Settings;
    AdminBoard* Board = nullptr;
    const net::ServerMetrics* Metrics = nullptr;
    net::LogSink Log;
    httplib::Server Server;
    std::thread Thread;
    int Port = 0;
    // Start of the uptime that /metrics reports. It uses the steady clock, so a change of the
    // system time cannot bend it.
    std::chrono::steady_clock::time_point Started = std::chrono::steady_clock::now();

    // The sink is optional, as Start defaults it to an empty one. Handlers on several listener
    // threads may call this at the same time.
    void Write(net::LogLevel level, const std::string& line) const {
        if (Log) {
            Log(level, line);
        }
    }

    // One place routes every method, so a known path asked with the wrong
    // method answers 405 and names the right one.
    void Route(const httplib::Request& request, httplib::Response& response) {
        const std::string& path = request.path;
        const std::string& method = request.method;
        // Compiled once, on the first request, and then only read by the listener threads. The
        // room pattern takes any characters, slashes included, so a room name may contain them.
        static const std::regex ROOM(R"(/api/rooms/(.+))");
        static const std::regex CLOSE(R"(/api/rooms/(.+)/close)");
        static const std::regex KICK(R"(/api/peers/([^/]+)/kick)");
        // Holds iterators into path, not copies, so its groups are good only while the request
        // lives.
        std::smatch match;
        // Returns true when the branch may go on. Otherwise the 405 is already written and the
        // branch must add nothing. HEAD passes wherever GET does, because httplib sends HEAD
        // requests to the GET handlers.
        auto allow = [&](const char* allowed) {
            if (method == allowed || (std::string_view(allowed) == "GET" && method == "HEAD")) {
                return true;
            }
            response.set_header("Allow", allowed);
            Text(response, 405, fmt::format("{} takes {}, not {}.", path, allowed, method));
            return false;
        };
        if (path == "/healthz") {
            if (allow("GET")) {
                Text(response, 200, "ok");
            }
        } else if (path == "/readyz") {
            if (allow("GET")) {
                auto reason = Board->NotReadyReason();
                // A reason means not ready, so 503 tells a probe to hold traffic back while the
                // body says why. /healthz above asks the board nothing and answers 200 even during
                // a drain.
                Text(response, reason ? 503 : 200, reason ? *reason : Board->ReadyText());
            }
        } else if (path == "/metrics") {
            if (allow("GET")) {
                // The shared pointer keeps this view alive while it is formatted, even if the room
                // thread publishes a newer one meanwhile. Before the first pass it is null, and
                // FormatMetrics is handed that null.
                auto view = Board->View();
                ProcessUsage process = ReadProcessUsage();
                process.UptimeSeconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - Started)
                        .count();
                response.set_content(FormatMetrics(*Metrics, view.get(), process),
                                     "text/plain; version=0.0.4; charset=utf-8");
            }
        } else if (path == "/") {
            if (allow("GET")) {
                response.set_content(DashboardPage(), "text/html; charset=utf-8");
            }
        } else if (path == "/api/rooms") {
            if (allow("GET")) {
                auto view = Board->View();
                if (!view) {
                    return Text(response, 503, "The room thread has not published its state yet.");
                }
                Json(response, RoomsJson(*view));
            }
        } else if (std::regex_match(path, match, CLOSE)) {
            // Must be tested before the plain room pattern, which would also match
            // "/api/rooms/lobby/close" and take "lobby/close" for the name. A room called "close"
            // is still reachable: "/api/rooms/close" lacks the second part and falls through to
            // the room branch. The method is checked before the token, so a GET here gets 405
            // whether or not it carries one.
            if (allow("POST") && Authorized(request, response)) {
                Command(response, AdminCommandKind::CloseRoom, 0, match[1]);
            }
        } else if (std::regex_match(path, match, KICK)) {
            if (allow("POST") && Authorized(request, response)) {
                // Parsed only after the token check, so a caller without the token gets 401 or 403
                // even for a malformed id.
                auto id = ParseConnection(match[1]);
                if (!id) {
                    return Text(response, 400,
                                fmt::format("'{}' is not a connection id.", match[1].str()));
                }
                Command(response, AdminCommandKind::Kick, *id, {});
            }
        } else if (std::regex_match(path, match, ROOM)) {
            if (allow("GET")) {
                auto view = Board->View();
                // No view yet and no such room give the same 404 here, unlike the room list, which
                // answers 503 until the first view.
                auto room = view ? RoomJson(*view, match[1]) : std::nullopt;
                if (!room) {
                    return Text(response, 404, fmt::format("No room named '{}'.", match[1].str()));
                }
                Json(response, *room);
            }
        } else if (path == "/usage" && Settings.Usage) {
            // Without a collector the condition fails and both usage paths end in the 404 below,
            // like any unknown path.
            if (allow("POST")) {
                Send(response,
                     Settings.Usage->Post(request.remote_addr,
                                          request.get_header_value("Content-Type"), request.body));
            }
        } else if (path == "/api/usage" && Settings.Usage) {
            if (allow("GET")) {
                Send(response, Settings.Usage->Summary());
            }
        } else {
            Text(response, 404, fmt::format("Nothing at {}.", path));
        }
    }

    // Returns false with the answer already written. A server with no token set answers 403, since
    // no header could succeed; a missing or wrong token gets 401 with the scheme to use.
    bool Authorized(const httplib::Request& request, httplib::Response& response) {
        if (!Settings.Token.IsSet()) {
            Text(response, 403,
                 "The admin write endpoints are off: set a token with --admin-token-file FILE or "
                 "the VELLUMBRA_ADMIN_TOKEN environment variable.");
            return false;
        }
        if (!Settings.Token.Accepts(request.get_header_value("Authorization"))) {
            response.set_header("WWW-Authenticate", "Bearer");
            Text(response, 401, "A valid 'Authorization: Bearer TOKEN' header is needed.");
            return false;
        }
        return true;
    }

    // Maps the three outcomes of Submit: an error becomes 503, false (nothing by that id or name)
    // becomes 404, and true becomes 200 plus a log line. The listener thread is held for up to
    // Submit's default two seconds. A 503 after a timeout does not cancel the command: it stays
    // queued and may still run, in which case nothing is logged here.
    void Command(httplib::Response& response, AdminCommandKind kind, std::uint32_t connection,
                 const std::string& room) {
        auto applied = Board->Submit(kind, connection, room);
        if (!applied) {
            return Text(response, 503, applied.ErrorMessage());
        }
        if (kind == AdminCommandKind::Kick) {
            if (!applied.Value()) {
                return Text(response, 404, fmt::format("No open connection {}.", connection));
            }
            Write(net::LogLevel::Info,
                  fmt::format("the operator kicked connection {}", connection));
            return Text(response, 200, fmt::format("Connection {} was kicked.", connection));
        }
        if (!applied.Value()) {
            return Text(response, 404, fmt::format("No room named '{}'.", room));
        }
        Write(net::LogLevel::Info, fmt::format("the operator closed room '{}'", room));
        Text(response, 200, fmt::format("Room '{}' was closed.", room));
    }
};

AdminServer::AdminServer(std::unique_ptr<Impl> impl) : _impl(std::move(impl)) {}

// The order matters: stop() makes listen_after_bind return, and only then can the join finish. The
// thread uses Impl, which is freed after this body, so the join must come first.
AdminServer::~AdminServer() {
    _impl->Server.stop();
    if (_impl->Thread.joinable()) {
        _impl->Thread.join();
    }
}

// Returns only once the port is bound, so a port in use is reported to the caller and not lost on
// the listener thread. On that error the thread has not been started, and dropping impl is enough
// to clean up.
engine::Result<std::unique_ptr<AdminServer>> AdminServer::Start(Config config, AdminBoard& board,
                                                                const net::ServerMetrics& metrics,
                                                                net::LogSink log) {
    auto impl = std::make_unique<Impl>();
    impl->Settings = std::move(config);
    impl->Board = &board;
    impl->Metrics = &metrics;
    impl->Log = std::move(log);
    Impl* raw = impl.get();
    httplib::Server& server = impl->Server;
    // httplib takes ownership of the returned pool and deletes it when the loop ends.
    server.new_task_queue = [] { return new httplib::ThreadPool(LISTENER_THREADS); };
    // httplib refuses a longer body with 413 before Route is called.
    server.set_payload_max_length(MAX_BODY_BYTES);
    auto route = [raw](const httplib::Request& request, httplib::Response& response) {
        raw->Route(request, response);
    };
    // Every method needs its own catch-all, because httplib answers 404 by itself for a method
    // with no matching handler and Route could not give its 405.
    server.Get(".*", route);
    server.Post(".*", route);
    server.Put(".*", route);
    server.Delete(".*", route);
    server.Patch(".*", route);
    server.Options(".*", route);
    // Catches what a handler throws, so that one bad request does not end the process. The client
    // and the log get a fixed sentence without the exception's text.
    server.set_exception_handler(
        [raw](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
            raw->Write(net::LogLevel::Error, "an admin request failed inside the server");
            Text(response, 500, "The request failed inside the server.");
        });
    const std::string& bind = impl->Settings.Bind;
    // Both ways of binding end in Port: the number the system chose, the configured one, or a
    // value that is not positive on failure, which the single check below catches.
    if (impl->Settings.Port == 0) {
        impl->Port = server.bind_to_any_port(bind);
    } else if (server.bind_to_port(bind, impl->Settings.Port)) {
        impl->Port = impl->Settings.Port;
    } else {
        impl->Port = -1;
    }
    if (impl->Port <= 0) {
        return engine::Error{fmt::format(
            "the admin listener cannot listen on {}:{} (is the port in use? --admin-port -1 turns "
            "it off)",
            bind, impl->Settings.Port)};
    }
    impl->Thread = std::thread([raw] { raw->Server.listen_after_bind(); });
    // A stop() before the loop runs would be missed and the loop never end.
    for (int i = 0; i < 5000 && !server.is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::unique_ptr<AdminServer>(new AdminServer(std::move(impl)));
}

// The cast loses nothing: Start hands out an object only when Port is positive, and a bound port
// is at most 65535.
std::uint16_t AdminServer::Port() const {
    return static_cast<std::uint16_t>(_impl->Port);
}

}  // namespace vellumbra::admin
