/*
 * Receives form posts over real HTTP on the loopback address. The constructor binds, starts the
 * accept loop on a thread and waits for it to run; a handler then decodes each request body and
 * stores the form before answering. Tests read copies of the stored forms under the mutex the
 * handlers write under.
 */
#pragma once

#include <httplib.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/http.hpp"

namespace vellumbra::testing {

// A web form endpoint on 127.0.0.1 at a free port, answering on its own
// threads: "/form" with 200, "/status/<n>" with n. It keeps every form it was
// sent, decoded pair by pair in the order of the wire.
class FormServer {
public:
    FormServer() {
        // One request per connection, so no idle kept-alive connection holds a worker when the
        // server stops.
        _server.set_keep_alive_max_count(1);
        _server.Post("/form", [this](const httplib::Request& request, httplib::Response& response) {
            Record(request);
            response.set_content("ok", "text/plain");
        });
        _server.Post(R"(/status/(\d+))",
                     [this](const httplib::Request& request, httplib::Response& response) {
                         // Recorded before the answer goes out, so a client that has its answer
                         // finds the form already counted.
                         Record(request);
                         response.status = std::stoi(request.matches[1]);
                         response.set_content("refused", "text/plain");
                     });
        // Bound here and not on the thread, so Url() has the real port once construction ends.
        _port = _server.bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _server.listen_after_bind(); });
        // A stop() before the loop runs would be missed, and the loop would never end.
        for (int i = 0; i < 5000 && !_server.is_running(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~FormServer() {
        _server.stop();
        _thread.join();
    }
    FormServer(const FormServer&) = delete;
    FormServer& operator=(const FormServer&) = delete;

    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(_port) + path;
    }

    std::vector<std::vector<FormField>> Forms() const {
        std::lock_guard lock(_mutex);
        return _forms;
    }
    std::size_t Count() const { return Forms().size(); }

private:
    static std::vector<FormField> Decode(const std::string& body) {
        std::vector<FormField> fields;
        std::size_t begin = 0;
        // The bound lets a trailing separator yield one more pair: "a=1&" gives a=1, then a field
        // without key or value. An empty body gives no fields.
        while (!body.empty() && begin <= body.size()) {
            std::size_t end = body.find('&', begin);
            if (end == std::string::npos) {
                end = body.size();
            }
            const std::string pair = body.substr(begin, end - begin);
            const std::size_t equals = pair.find('=');
            // Split before decoding, at the first equals sign: "a=b%3D+c" gives the key a and the
            // value "b= c".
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
        _forms.push_back(Decode(request.body));
    }

    httplib::Server _server;
    int _port = 0;
    std::thread _thread;
    mutable std::mutex _mutex;
    std::vector<std::vector<FormField>> _forms;
};

}  // namespace vellumbra::testing
