#pragma once

#include <httplib.h>

#include <chrono>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

namespace vellumbra::admin::testing {

struct Answer {
    int Status = 0;
    std::string Body;
};

// One request to the admin listener on 127.0.0.1; while it is in flight,
// `pump` runs (the room thread's part, for requests that wait on it).
// Status 0 when the request failed or took more than 5 s.
inline Answer Request(std::uint16_t port, const std::string& method, const std::string& path,
                      const std::string& token = {}, const std::string& body = {},
                      const std::function<void()>& pump = {}) {
    auto call = std::async(std::launch::async, [=] {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(5, 0);
        httplib::Headers headers;
        if (!token.empty()) {
            headers.emplace("Authorization", "Bearer " + token);
        }
        httplib::Result result =
            method == "GET" ? client.Get(path, headers)
            : method == "POST"
                ? client.Post(path, headers, body, "application/x-www-form-urlencoded")
            : method == "DELETE" ? client.Delete(path, headers)
                                 : client.Put(path, headers, body, "text/plain");
        return result ? Answer{result->status, result->body} : Answer{};
    });
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(6);
    while (call.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < end) {
        if (pump) {
            pump();
        }
    }
    return call.wait_for(std::chrono::seconds(0)) == std::future_status::ready ? call.get()
                                                                               : Answer{};
}

inline nlohmann::json JsonOf(const Answer& answer) {
    return nlohmann::json::parse(answer.Body, nullptr, false);
}

}  // namespace vellumbra::admin::testing
