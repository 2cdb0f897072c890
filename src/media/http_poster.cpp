/*
 * Posts forms to one HTTP endpoint without blocking the frame loop, using curl's multi interface.
 * PostForm encodes the fields and either begins the transfer or puts it in a bounded queue. The
 * Deliver and Write phases push the transfers forward, and Deliver also collects the finished
 * ones, fills the free places from the queue and calls the completions. A post moves between the
 * waiting, running and finished lists by its owning pointer, so its address stays the same while
 * curl refers to it.
 */
#include "vellumbra/media/http_poster.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <utility>

#include "vellumbra/engine/log.hpp"
#include "vellumbra/media/address_opener.hpp"

namespace vellumbra::media {

namespace {

CURLM* Multi(void* multi) {
    return static_cast<CURLM*>(multi);
}

// These are the bytes that form encoding leaves alone. Others, ~ included, are escaped by the
// caller, apart from the space.
bool IsKeptAsIs(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
           (byte >= '0' && byte <= '9') || byte == '*' || byte == '-' || byte == '.' || byte == '_';
}

void AppendEncoded(std::string& out, std::string_view text) {
    constexpr char HEX[] = "0123456789ABCDEF";
    for (const char c : text) {
        // Plain char may be signed, and a negative value would give a wrong index into HEX. For
        // example, & is 0x26 and becomes %26.
        const auto byte = static_cast<unsigned char>(c);
        if (IsKeptAsIs(byte)) {
            out += c;
        } else if (byte == ' ') {
            out += '+';
        } else {
            out += '%';
            out += HEX[byte >> 4];
            out += HEX[byte & 0x0f];
        }
    }
}

// Where an answer's body goes, and how much of it is kept.
struct BodyKeeper {
    HttpAnswer* Answer = nullptr;
    std::size_t Maximum = 0;
};

// Keeps the first bytes of the body and swallows the rest: a long answer is
// still an answer, and returning less than was given would fail the transfer.
std::size_t KeepBody(char* data, std::size_t size, std::size_t count, void* user) {
    const auto& keeper = *static_cast<BodyKeeper*>(user);
    const std::size_t bytes = size * count;
    std::string& body = keeper.Answer->Body;
    // The min keeps the unsigned subtraction from wrapping. With a maximum of 10 and 8 bytes kept,
    // a chunk of 5 has room for 2: those are appended, the body is marked as cut and 5 is
    // returned. A chunk that fits exactly is not marked.
    const std::size_t room = keeper.Maximum - std::min(keeper.Maximum, body.size());
    body.append(data, std::min(bytes, room));
    if (bytes > room) {
        keeper.Answer->IsBodyCut = true;
    }
    return bytes;
}

long Milliseconds(double seconds) {
    // The lower bound gives at least 1 ms. A plain 0 would tell curl to use its default connect
    // timeout and no total limit at all.
    return static_cast<long>(std::clamp(seconds, 0.001, 86400.0) * 1000.0);
}

}  // namespace

// Holds all that a transfer needs until it ends. Curl keeps raw pointers to Form, Headers,
// ErrorText and Keeper, and Keeper points to Answer, so a Post must be neither moved nor freed
// while its handle is in the multi handle.
struct HttpPoster::Post {
    std::string Form;
    Completion Done;
    CURL* Easy = nullptr;
    curl_slist* Headers = nullptr;
    char ErrorText[CURL_ERROR_SIZE] = {};
    HttpAnswer Answer;
    BodyKeeper Keeper;

    ~Post() {
        if (Easy != nullptr) {
            // The handle goes before the header list it refers to.
            curl_easy_cleanup(Easy);
        }
        curl_slist_free_all(Headers);
    }
};

std::string EncodeForm(const std::vector<FormField>& fields) {
    std::string form;
    for (const FormField& field : fields) {
        // An empty form marks the first field. Even a field with empty key and value adds "=", so
        // the test holds from the second field on: a=1 and b="x y" give "a=1&b=x+y".
        if (!form.empty()) {
            form += '&';
        }
        AppendEncoded(form, field.Key);
        form += '=';
        AppendEncoded(form, field.Value);
    }
    return form;
}

HttpPoster::HttpPoster(engine::Device& device) : _device(device) {
    // Reference-counted and thread-safe since curl 7.84; pairs with the cleanup below.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    _multi = curl_multi_init();
    if (_multi == nullptr) {
        _device.GetLog().Error("Could not start the HTTP client: form posts will fail");
    }
    _deliverHook = _device.AddPhaseHook(engine::FramePhase::Deliver, [this] {
        Perform();
        Collect();
    });
    // This second push in the frame lets a post begun after Deliver start moving without waiting
    // for the next frame.
    _writeHook = _device.AddPhaseHook(engine::FramePhase::Write, [this] { Perform(); });
}

HttpPoster::~HttpPoster() {
    _device.RemovePhaseHook(engine::FramePhase::Deliver, _deliverHook);
    _device.RemovePhaseHook(engine::FramePhase::Write, _writeHook);
    for (const auto& post : _running) {
        // An easy handle has to leave the multi handle before it is cleaned up, which clearing
        // _running does. Posts in _running and _waiting are dropped without a call to their
        // completions.
        curl_multi_remove_handle(Multi(_multi), post->Easy);
    }
    _running.clear();
    _waiting.clear();
    if (_multi != nullptr) {
        curl_multi_cleanup(Multi(_multi));
    }
    curl_global_cleanup();
}

engine::Status HttpPoster::SetEndpoint(std::string_view endpoint) {
    if (endpoint.empty() || IsOpenableAddress(endpoint)) {
        _endpoint = endpoint;
        // Setting a real endpoint re-arms the notice in PostForm, while setting an empty one again
        // does not repeat it.
        _saidNoEndpoint = _saidNoEndpoint && _endpoint.empty();
        return engine::Status::Ok();
    }
    // A refused address also clears the previous endpoint, so posting stops instead of going on to
    // the old one.
    _endpoint.clear();
    std::string shown(endpoint.substr(0, 200));
    std::replace_if(
        shown.begin(), shown.end(),
        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }, '?');
    std::string reason = "Refused the form endpoint \"" + shown +
                         "\": only http:// and https:// addresses without spaces are used";
    _device.GetLog().Warning(reason);
    return engine::Error{std::move(reason)};
}

// An error means the form was not accepted and the completion will not be called. Ok means no more
// than that it was taken on: later failures, even one in Begin, reach the completion through
// Answer.Error.
engine::Status HttpPoster::PostForm(std::vector<FormField> fields, Completion completion) {
    if (_endpoint.empty()) {
        static constexpr const char* NO_ENDPOINT = "No form endpoint is set: forms are not posted";
        if (!_saidNoEndpoint) {
            _saidNoEndpoint = true;
            _device.GetLog().Info(NO_ENDPOINT);
        }
        return engine::Error{NO_ENDPOINT};
    }
    auto post = std::make_unique<Post>();
    post->Form = EncodeForm(fields);
    if (post->Form.size() > _settings.MaximumRequestBytes) {
        std::string reason = fmt::format("Form post dropped: the form is {} bytes, more than {}",
                                         post->Form.size(), _settings.MaximumRequestBytes);
        _device.GetLog().Warning(reason);
        return engine::Error{std::move(reason)};
    }
    post->Done = std::move(completion);
    if (_running.size() < _settings.MaximumInFlight) {
        Begin(std::move(post));
    } else if (_waiting.size() < _settings.MaximumWaiting) {
        _waiting.push_back(std::move(post));
    } else {
        std::string reason =
            fmt::format("Form post dropped: the queue is full ({} in flight, {} waiting)",
                        _running.size(), _waiting.size());
        _device.GetLog().Warning(reason);
        return engine::Error{std::move(reason)};
    }
    return engine::Status::Ok();
}

void HttpPoster::Begin(std::unique_ptr<Post> post) {
    // Set here, when the Post already has its final address, because Keeper stores a pointer into
    // it.
    post->Keeper = {&post->Answer, _settings.MaximumBodyBytes};
    post->Easy = curl_easy_init();
    post->Headers = curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
    // Without this curl may wait for a "100 Continue" that some servers never send.
    post->Headers = curl_slist_append(post->Headers, "Expect:");
    CURL* easy = post->Easy;
    if (easy == nullptr || _multi == nullptr || post->Headers == nullptr) {
        post->Answer.Error = "Could not make an HTTP request";
        _device.GetLog().Warning("Form post failed: {}", post->Answer.Error);
        // Goes to _finished instead of calling the completion, so the caller of PostForm is not
        // called back before it returns.
        _finished.push_back(std::move(post));
        return;
    }
    // Read when the transfer begins, so a post that waited uses the endpoint set by then. Curl
    // copies this string.
    curl_easy_setopt(easy, CURLOPT_URL, _endpoint.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // The frame loop must never see a signal, and curl's resolver would raise one on timeout.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     Milliseconds(_settings.ConnectTimeoutSeconds));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, Milliseconds(_settings.TotalTimeoutSeconds));
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    // Curl does not copy this buffer; Form has to stay unchanged until the transfer is over.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, post->Form.c_str());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post->Form.size()));
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, post->Headers);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &KeepBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &post->Keeper);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, post->ErrorText);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, post.get());
    if (curl_multi_add_handle(Multi(_multi), easy) != CURLM_OK) {
        post->Answer.Error = "Could not start an HTTP request";
        _device.GetLog().Warning("Form post failed: {}", post->Answer.Error);
        _finished.push_back(std::move(post));
        return;
    }
    _running.push_back(std::move(post));
}

void HttpPoster::Perform() {
    // Running posts imply a multi handle, since Begin adds none without it. The call does what can
    // be done at once and returns.
    if (_multi != nullptr && !_running.empty()) {
        int stillRunning = 0;
        curl_multi_perform(Multi(_multi), &stillRunning);
    }
}

void HttpPoster::Collect() {
    if (_multi != nullptr) {
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(Multi(_multi), &left)) {
            if (message->msg != CURLMSG_DONE) {
                continue;
            }
            CURL* easy = message->easy_handle;
            // Both values are read before the handle is removed, because removal makes the message
            // invalid.
            const CURLcode code = message->data.result;
            curl_multi_remove_handle(Multi(_multi), easy);
            const auto found =
                std::find_if(_running.begin(), _running.end(),
                             [easy](const auto& post) { return post->Easy == easy; });
            if (found != _running.end()) {
                Finish(**found, static_cast<int>(code));
                _finished.push_back(std::move(*found));
                _running.erase(found);
            }
        }
    }
    // Comes before the finished list is taken, so that a waiting post that fails to begin is
    // reported in this same call.
    BeginWaiting();
    // Completions run after curl's bookkeeping is done, so that one may post again.
    std::vector<std::unique_ptr<Post>> finished = std::move(_finished);
    _finished.clear();
    // The posts are freed when this function ends, so a completion must copy what it wants to keep
    // of the answer.
    for (const auto& post : finished) {
        if (post->Done) {
            post->Done(post->Answer);
        }
    }
}

void HttpPoster::BeginWaiting() {
    // A post that fails in Begin takes no place in _running, so the loop goes on to the next one.
    while (!_waiting.empty() && _running.size() < _settings.MaximumInFlight) {
        std::unique_ptr<Post> post = std::move(_waiting.front());
        _waiting.pop_front();
        Begin(std::move(post));
    }
}

void HttpPoster::Finish(Post& post, int curlCode) {
    const auto code = static_cast<CURLcode>(curlCode);
    HttpAnswer& answer = post.Answer;
    long status = 0;
    curl_easy_getinfo(post.Easy, CURLINFO_RESPONSE_CODE, &status);
    // Stored before the result is judged, so a transfer that broke off after its headers still
    // reports the status it got.
    answer.Status = static_cast<int>(status);
    if (code != CURLE_OK) {
        answer.Error = post.ErrorText[0] != '\0' ? post.ErrorText : curl_easy_strerror(code);
    } else if (status >= 400) {
        answer.Error = fmt::format("HTTP status {}", status);
    } else if (status == 0) {
        answer.Error = "The answer had no HTTP status";
    }
    if (!answer.Error.empty()) {
        _device.GetLog().Warning("Form post failed: {}", answer.Error);
    }
}

}  // namespace vellumbra::media
