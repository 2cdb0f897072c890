#pragma once

// Header only: the tests that use it link cpp-httplib themselves.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <vellumbra/media/http_poster.hpp>

namespace vellumbra::testing {

// A web form endpoint on 127.0.0.1 at a free port, answering on its own
// threads: "/form" with 200 "ok", "/status/<n>" with n, "/redirect" with a
// 302 to "/form", "/large" with 100 KiB, and "/held" with 200 "late" only once
// the test releases it (or after 10 s, so a fault cannot hang the run). It
// keeps every request it was sent.
class FormServer {
public:
    struct Received {
        std::string Path;
        std::string ContentType;
        std::string Body;
    };

    FormServer() {
        _server.set_keep_alive_max_count(1);
        _server.Post("/form", [this](const httplib::Request& request, httplib::Response& response) {
            Record(request);
            response.set_content("ok", "text/plain");
        });
        _server.Post(R"(/status/(\d+))", [this](const httplib::Request& request, httplib::Response& response) {
            Record(request);
            response.status = std::stoi(request.matches[1]);
            response.set_content("refused", "text/plain");
        });
        _server.Post("/redirect", [this](const httplib::Request& request, httplib::Response& response) {
            Record(request);
            response.set_redirect("/form");
        });
        _server.Post("/large", [this](const httplib::Request& request, httplib::Response& response) {
            Record(request);
            response.set_content(std::string(100 * 1024, 'x'), "text/plain");
        });
        _server.Post("/held", [this](const httplib::Request& request, httplib::Response& response) {
            Record(request);
            std::unique_lock lock(_mutex);
            _releasedChanged.wait_for(lock, std::chrono::seconds(10), [this] { return _isReleased; });
            response.set_content("late", "text/plain");
        });
        // Bound and listening from here on: connections queue until the thread serves them.
        _port = _server.bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _server.listen_after_bind(); });
        // A stop() before the loop runs would be missed, and the loop would never end.
        for (int i = 0; i < 5000 && !_server.is_running(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~FormServer() {
        Release();
        _server.stop();
        _thread.join();
    }
    FormServer(const FormServer&) = delete;
    FormServer& operator=(const FormServer&) = delete;

    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(_port) + path;
    }

    // Lets the held requests answer.
    void Release() {
        std::lock_guard lock(_mutex);
        _isReleased = true;
        _releasedChanged.notify_all();
    }

    std::vector<Received> Requests() const {
        std::lock_guard lock(_mutex);
        return _requests;
    }
    std::size_t Count() const { return Requests().size(); }
    std::vector<std::string> Paths() const {
        std::vector<std::string> paths;
        for (const Received& received : Requests()) {
            paths.push_back(received.Path);
        }
        return paths;
    }
    // Every form sent, decoded pair by pair in the order of the wire.
    std::vector<std::vector<media::FormField>> Forms() const {
        std::vector<std::vector<media::FormField>> forms;
        for (const Received& received : Requests()) {
            forms.push_back(Decode(received.Body));
        }
        return forms;
    }

private:
    static std::vector<media::FormField> Decode(const std::string& body) {
        std::vector<media::FormField> fields;
        std::size_t begin = 0;
        while (!body.empty() && begin <= body.size()) {
            std::size_t end = body.find('&', begin);
            if (end == std::string::npos) {
                end = body.size();
            }
            const std::string pair = body.substr(begin, end - begin);
            const std::size_t equals = pair.find('=');
            fields.push_back({httplib::detail::decode_url(pair.substr(0, equals), true),
                              equals == std::string::npos
                                  ? std::string()
                                  : httplib::detail::decode_url(pair.substr(equals + 1), true)});
            begin = end + 1;
        }
        return fields;
    }

    void Record(const httplib::Request& request) {
        std::lock_guard lock(_mutex);
        _requests.push_back({request.path, request.get_header_value("Content-Type"), request.body});
    }

    httplib::Server _server;
    int _port = 0;
    std::thread _thread;
    mutable std::mutex _mutex;
    std::condition_variable _releasedChanged;
    bool _isReleased = false;
    std::vector<Received> _requests;
};

}  // namespace vellumbra::testing
