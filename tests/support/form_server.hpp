#pragma once

#include <memory>
#include <string>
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

    // Listening when it returns.
    FormServer();
    ~FormServer();
    FormServer(const FormServer&) = delete;
    FormServer& operator=(const FormServer&) = delete;

    std::string Url(const std::string& path) const;

    // Lets the held requests answer.
    void Release();

    std::vector<Received> Requests() const;
    std::size_t Count() const { return Requests().size(); }
    std::vector<std::string> Paths() const;
    // Every form sent, decoded pair by pair in the order of the wire.
    std::vector<std::vector<media::FormField>> Forms() const;

    // Decodes one URL-encoded form body pair by pair, keeping the wire's order.
    static std::vector<media::FormField> Decode(const std::string& body);

private:
    struct State;
    std::unique_ptr<State> _state;
};

}  // namespace vellumbra::testing
