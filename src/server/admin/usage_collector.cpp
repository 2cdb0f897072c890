/*
 * Turns usage posts and summary requests into HTTP answers. A post passes the address's rate
 * limit, the content type check and the form parser before it reaches the store. The first step
 * that refuses it picks the status code.
 */
#include "server/admin/usage_collector.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

namespace vellumbra::admin {

// Token bucket: an address regains _perSecond tokens a second, up to _burst, and pays one per
// admitted post. At 20 and 60, a new address can post 60 times at once, then once every 50 ms.
bool PostRateLimit::Admit(const std::string& address, std::int64_t nowMs) {
    std::lock_guard<std::mutex> lock(_mutex);
    auto found = _buckets.find(address);
    if (found == _buckets.end()) {
        if (_buckets.size() >= _maxAddresses) {
            _buckets.clear();
        }
        found = _buckets.emplace(address, Bucket{_burst, nowMs}).first;
    }
    Bucket& bucket = found->second;
    // Callers read the clock before taking the lock, so an older time can arrive second; clamping
    // avoids a negative refill.
    double elapsed = static_cast<double>(std::max<std::int64_t>(0, nowMs - bucket.LastMs));
    bucket.LastMs = nowMs;
    bucket.Tokens = std::min(_burst, bucket.Tokens + elapsed * _perSecond / 1000.0);
    if (bucket.Tokens < 1.0) {
        return false;
    }
    bucket.Tokens -= 1.0;
    return true;
}

UsageCollector::UsageCollector(std::unique_ptr<UsageStore> store, net::LogSink log)
    : _store(std::move(store)), _log(std::move(log)) {}

HttpAnswer UsageCollector::Post(const std::string& address, const std::string& contentType,
                                const std::string& body) {
    std::int64_t nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count();
    if (!_limit.Admit(address, nowMs)) {
        return {429, "Too many usage posts from this address; try again in a second.\n"};
    }
    // A prefix match, so a trailing "; charset=utf-8" is accepted.
    if (contentType.rfind("application/x-www-form-urlencoded", 0) != 0) {
        return {415, "A usage record is posted as application/x-www-form-urlencoded.\n"};
    }
    auto record = ParseUsageForm(body);
    if (!record) {
        return {400, record.ErrorMessage() + "\n"};
    }
    if (engine::Status stored = _store->Insert(record.Value(), address); !stored) {
        if (_log) {
            _log(net::LogLevel::Error, fmt::format("usage collector: {}", stored.ErrorMessage()));
        }
        return {503, "The record could not be stored; post it again later.\n"};
    }
    return {200, "stored\n"};
}

HttpAnswer UsageCollector::Summary() {
    auto summary = _store->Summary();
    if (!summary) {
        return {503, summary.ErrorMessage() + "\n"};
    }
    // With the replace handler, invalid UTF-8 becomes U+FFFD; the default handler would throw.
    return {200, summary.Value().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
            "application/json"};
}

}  // namespace vellumbra::admin
