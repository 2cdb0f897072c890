#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vellumbra/net/log.hpp>

#include "server/admin/usage_store.hpp"

namespace vellumbra::admin {

// Posts one address may make: a sustained rate and a burst. The table of
// addresses is bounded; when full it starts afresh, which at worst lets a
// burst through again. Thread-safe.
class PostRateLimit {
public:
    PostRateLimit(double perSecond, double burst, std::size_t maxAddresses = 4096)
        : _perSecond(perSecond), _burst(burst), _maxAddresses(maxAddresses) {}
    // False when the address is over its rate; nowMs on any steady clock.
    bool Admit(const std::string& address, std::int64_t nowMs);

private:
    struct Bucket {
        double Tokens = 0;
        std::int64_t LastMs = 0;
    };
    double _perSecond;
    double _burst;
    std::size_t _maxAddresses;
    std::mutex _mutex;
    std::unordered_map<std::string, Bucket> _buckets;
};

// An HTTP answer without the HTTP library's types.
struct HttpAnswer {
    int Status = 200;
    std::string Body;
    std::string ContentType = "text/plain; charset=utf-8";
};

// The usage collector behind POST /usage and GET /api/usage: checks the
// post, limits each address, stores the record and answers only once it is
// stored. Called from the admin listener's threads.
class UsageCollector {
public:
    UsageCollector(std::unique_ptr<UsageStore> store, net::LogSink log = {});

    HttpAnswer Post(const std::string& address, const std::string& contentType,
                    const std::string& body);
    HttpAnswer Summary();

private:
    std::unique_ptr<UsageStore> _store;
    net::LogSink _log;
    PostRateLimit _limit{20.0, 60.0};
};

}  // namespace vellumbra::admin
