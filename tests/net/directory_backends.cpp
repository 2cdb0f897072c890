/*
 * Puts an in-memory and a Redis room directory behind one interface, so that the same test cases
 * can run on both. Each backend hands out handles onto one shared state and hides how time passes:
 * the memory one adds to a counter, while the Redis one really sleeps and therefore uses lifetimes
 * of 400 ms instead of 3000. The list at the end offers both as factories, with a reason to skip
 * where Redis cannot start.
 */
#include "net/directory_backends.hpp"

#include <chrono>
#include <thread>
#include <vellumbra/net/directory/redis_room_directory.hpp>

#include "support/redis_process.hpp"

namespace vellumbra::net {

namespace {

class MemoryBackend : public DirectoryBackend {
public:
    // Every handle is a new object over the same store, so what one writes the others can see.
    std::unique_ptr<RoomDirectory> Handle() override {
        return std::make_unique<MemoryRoomDirectory>(_store);
    }
    std::int64_t NowMs() const override { return _nowMs; }
    void Advance(std::int64_t ms) override { _nowMs += ms; }
    std::int64_t LifetimeMs() const override { return 3000; }
    bool SetReachable(bool reachable) override {
        _store->SetReachable(reachable);
        return true;
    }
    // Looks just once: a failed take and an absent notice both give false.
    bool WaitForNotice(RoomDirectory& handle) override {
        auto taken = handle.TakeChangeNotice(_nowMs);
        return taken && taken.Value();
    }

private:
    std::shared_ptr<MemoryDirectoryStore> _store = std::make_shared<MemoryDirectoryStore>();
    std::int64_t _nowMs = 1000;
};

std::int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A real Redis of the test's own; lifetimes run on its clock, so the test
// waits instead of moving one.
class RedisBackend : public DirectoryBackend {
public:
    bool Start() { return _redis.Start(); }
    const std::string& Error() const { return _redis.Error(); }

    std::unique_ptr<RoomDirectory> Handle() override {
        RedisDirectorySettings settings;
        settings.Address = ParseRedisUrl(_redis.Url()).Value();
        // A restarted Redis is tried again at once.
        settings.RetryIntervalMs = 0;
        return CreateRedisRoomDirectory(settings);
    }
    std::int64_t NowMs() const override { return SteadyMs(); }
    void Advance(std::int64_t ms) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    std::int64_t LifetimeMs() const override { return 400; }
    bool SetReachable(bool reachable) override {
        // A restart can fail, and the caller is told; stopping reports success.
        if (reachable) {
            return _redis.Start();
        }
        _redis.Stop();
        return true;
    }
    bool WaitForNotice(RoomDirectory& handle) override {
        // Up to 200 looks 10 ms apart, about two seconds. A failed take counts as no notice yet
        // and is tried again.
        for (int i = 0; i < 200; ++i) {
            auto taken = handle.TakeChangeNotice(SteadyMs());
            if (taken && taken.Value()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    vellumbra::testing::RedisProcess _redis;
};

}  // namespace

std::vector<DirectoryBackendFactory> DirectoryBackends() {
    return {
        {"Memory", [] { return std::make_unique<MemoryBackend>(); }, [] { return std::string(); }},
        {"Redis",
         []() -> std::unique_ptr<DirectoryBackend> {
             auto backend = std::make_unique<RedisBackend>();
             return backend->Start() ? std::move(backend) : nullptr;
         },
         [] {
             // Starts a Redis only to learn whether it can; the probe is gone on return, and
             // Create starts another.
             RedisBackend probe;
             return probe.Start() ? std::string() : "skipped: " + probe.Error();
         }},
    };
}

}  // namespace vellumbra::net
