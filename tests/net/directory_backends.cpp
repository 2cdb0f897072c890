#include "net/directory_backends.hpp"

namespace vellumbra::net {

namespace {

class MemoryBackend : public DirectoryBackend {
public:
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
    bool WaitForNotice(RoomDirectory& handle) override {
        auto taken = handle.TakeChangeNotice(_nowMs);
        return taken && taken.Value();
    }

private:
    std::shared_ptr<MemoryDirectoryStore> _store = std::make_shared<MemoryDirectoryStore>();
    std::int64_t _nowMs = 1000;
};

}  // namespace

std::vector<DirectoryBackendFactory> DirectoryBackends() {
    return {
        {"Memory", [] { return std::make_unique<MemoryBackend>(); }, [] { return std::string(); }},
    };
}

}  // namespace vellumbra::net
