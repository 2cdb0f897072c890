/*
 * Runs an HTTP server on a background thread and keeps a record of the form posts it receives.
 * Each handler records its request before it answers, so a test that has seen the answer also
 * finds the request. The handlers and the test's thread share one State, whose mutex guards the
 * request list and the release flag. The accessors work on a copy of that list, so a test can read
 * it while the server goes on.
 */
#include "support/form_server.hpp"

// cpp-httplib is a large header: it is compiled here once, not in every test
// that posts forms.
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vellumbra::testing {

struct FormServer::State {
    httplib::Server Server;
    int Port = 0;
    std::thread Thread;
    mutable std::mutex Mutex;
    std::condition_variable ReleasedChanged;
    bool IsReleased = false;
    std::vector<Received> Requests;

    // Takes Mutex itself, and the mutex is not recursive: a handler must call this before it
    // locks, as "/held" does.
    void Record(const httplib::Request& request) {
        std::lock_guard lock(Mutex);
        Requests.push_back({request.path, request.get_header_value("Content-Type"), request.body});
    }
};

FormServer::FormServer() : _state(std::make_unique<State>()) {
    State& state = *_state;
    // One request per connection, so an idle client does not keep a worker thread waiting for its
    // next request.
    state.Server.set_keep_alive_max_count(1);
    state.Server.Post("/form", [&state](const httplib::Request& request, httplib::Response& response) {
        state.Record(request);
        response.set_content("ok", "text/plain");
    });
    state.Server.Post(R"(/status/(\d+))", [&state](const httplib::Request& request, httplib::Response& response) {
        state.Record(request);
        // The pattern captures the digits: a post to "/status/503" is answered with 503.
        response.status = std::stoi(request.matches[1]);
        response.set_content("refused", "text/plain");
    });
    state.Server.Post("/redirect", [&state](const httplib::Request& request, httplib::Response& response) {
        state.Record(request);
        response.set_redirect("/form");
    });
    state.Server.Post("/large", [&state](const httplib::Request& request, httplib::Response& response) {
        state.Record(request);
        response.set_content(std::string(100 * 1024, 'x'), "text/plain");
    });
    state.Server.Post("/held", [&state](const httplib::Request& request, httplib::Response& response) {
        state.Record(request);
        std::unique_lock lock(state.Mutex);
        // The wait gives up the mutex, so other requests can be recorded and Release can set the
        // flag meanwhile. The flag stays set, so a request held after the release is answered at
        // once.
        state.ReleasedChanged.wait_for(lock, std::chrono::seconds(10), [&state] { return state.IsReleased; });
        response.set_content("late", "text/plain");
    });
    // Bound and listening from here on: connections queue until the thread serves them.
    state.Port = state.Server.bind_to_any_port("127.0.0.1");
    state.Thread = std::thread([&state] { state.Server.listen_after_bind(); });
    // A stop() before the loop runs would be missed, and the loop would never end.
    for (int i = 0; i < 5000 && !state.Server.is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

FormServer::~FormServer() {
    // Held handlers are let go first; otherwise the join could wait for them for up to 10 s. The
    // thread must have ended before State is destroyed, as it uses the server inside it.
    Release();
    _state->Server.stop();
    _state->Thread.join();
}

std::string FormServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(_state->Port) + path;
}

void FormServer::Release() {
    std::lock_guard lock(_state->Mutex);
    _state->IsReleased = true;
    _state->ReleasedChanged.notify_all();
}

std::vector<FormServer::Received> FormServer::Requests() const {
    std::lock_guard lock(_state->Mutex);
    return _state->Requests;
}

std::vector<std::string> FormServer::Paths() const {
    std::vector<std::string> paths;
    for (const Received& received : Requests()) {
        paths.push_back(received.Path);
    }
    return paths;
}

std::vector<std::vector<media::FormField>> FormServer::Forms() const {
    std::vector<std::vector<media::FormField>> forms;
    for (const Received& received : Requests()) {
        forms.push_back(Decode(received.Body));
    }
    return forms;
}

std::vector<media::FormField> FormServer::Decode(const std::string& body) {
    std::vector<media::FormField> fields;
    std::size_t begin = 0;
    // "a=1&b" gives {"a", "1"} and {"b", ""}. The <= lets a trailing '&' yield one last pair with
    // empty name and value, while an empty body yields no fields.
    while (!body.empty() && begin <= body.size()) {
        std::size_t end = body.find('&', begin);
        if (end == std::string::npos) {
            end = body.size();
        }
        const std::string pair = body.substr(begin, end - begin);
        // Splits at the first '=', so "a=b=c" has the value "b=c". The true passed to decode_url
        // turns '+' into a space.
        const std::size_t equals = pair.find('=');
        fields.push_back({httplib::detail::decode_url(pair.substr(0, equals), true),
                          equals == std::string::npos
                              ? std::string()
                              : httplib::detail::decode_url(pair.substr(equals + 1), true)});
        begin = end + 1;
    }
    return fields;
}

}  // namespace vellumbra::testing
