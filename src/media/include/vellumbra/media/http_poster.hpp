#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vellumbra/engine/device.hpp"
#include "vellumbra/engine/result.hpp"

namespace vellumbra::media {

// One field of a form: key and value as UTF-8 text.
struct FormField {
    std::string Key;
    std::string Value;

    bool operator==(const FormField&) const = default;
};

// How a form post ended. A post fails when no answer came (Error holds the
// transport's text, Status is 0) or when the answer's status is 400 or above
// (Error is "HTTP status <code>"). Redirects are not followed: a 3xx answer is
// the answer.
struct HttpAnswer {
    int Status = 0;
    std::string Body;        // the first MaximumBodyBytes of the answer's body
    bool IsBodyCut = false;  // the answer was longer than what Body keeps
    std::string Error;       // empty when the post succeeded

    bool IsOk() const { return Error.empty(); }
};

// Limits of the poster; a change applies to posts begun afterwards. Timeouts
// are wall-clock seconds, since they guard a real network.
struct HttpPosterSettings {
    double ConnectTimeoutSeconds = 5.0;
    double TotalTimeoutSeconds = 15.0;
    std::size_t MaximumBodyBytes = 64 * 1024;     // answer bytes kept
    std::size_t MaximumRequestBytes = 64 * 1024;  // encoded form bytes sent
    std::size_t MaximumInFlight = 4;              // posts on the network at once
    std::size_t MaximumWaiting = 32;              // posts queued behind them
};

// Posts URL-encoded forms to the operator's endpoint without ever blocking the
// frame (`device.Service<HttpPoster>()`). Transfers advance at each frame's
// Deliver step, where completions arrive, and at its Write step, so a post made
// during the frame's update is on its way in the same frame. Posts belong to
// the service, which lives as long as the device: a post sent just before a
// scene load still completes after it. Failures are logged as warnings.
class HttpPoster {
public:
    // Runs on the main thread during a frame's Deliver step, possibly after
    // the scene that posted is gone: capture the device or handles, never a
    // raw pointer to a component.
    using Completion = std::function<void(const HttpAnswer&)>;

    explicit HttpPoster(engine::Device& device);
    ~HttpPoster();
    HttpPoster(const HttpPoster&) = delete;
    HttpPoster& operator=(const HttpPoster&) = delete;

    // Sets where forms are posted: an http:// or https:// address without
    // spaces or control characters, or "" for none. Anything else is refused
    // with a warning and an error, and leaves no endpoint set.
    engine::Status SetEndpoint(std::string_view endpoint);
    const std::string& Endpoint() const { return _endpoint; }
    bool HasEndpoint() const { return !_endpoint.empty(); }

    void Configure(const HttpPosterSettings& settings) { _settings = settings; }
    const HttpPosterSettings& Settings() const { return _settings; }

    // Posts `fields`, URL-encoded in the order given, and calls `completion`
    // (if any) exactly once when the post ends. Returns at once. Refused with
    // an error, and no completion, when no endpoint is set (said once in the
    // log until an endpoint is set), when the form is larger than
    // MaximumRequestBytes, or when MaximumWaiting posts already wait (a
    // warning says the post was dropped). Posts still running when the device
    // goes are abandoned without their completions.
    engine::Status PostForm(std::vector<FormField> fields, Completion completion = {});

    std::size_t InFlight() const { return _running.size(); }
    std::size_t Waiting() const { return _waiting.size(); }

private:
    struct Post;

    void Perform();
    void Collect();
    void BeginWaiting();
    void Begin(std::unique_ptr<Post> post);
    void Finish(Post& post, int curlCode);

    engine::Device& _device;
    engine::SubscriptionId _deliverHook;
    engine::SubscriptionId _writeHook;
    void* _multi = nullptr;  // curl's multi handle, kept out of this header
    HttpPosterSettings _settings;
    std::string _endpoint;
    bool _saidNoEndpoint = false;
    std::list<std::unique_ptr<Post>> _running;
    std::list<std::unique_ptr<Post>> _waiting;
    std::vector<std::unique_ptr<Post>> _finished;
};

// The fields as an application/x-www-form-urlencoded body: "key=value" pairs
// joined by "&", in order; bytes outside A-Z a-z 0-9 * - . _ are written as
// %XX (UTF-8 bytes one by one) and a space as "+".
std::string EncodeForm(const std::vector<FormField>& fields);

}  // namespace vellumbra::media
