#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vellumbra/engine/result.hpp>

namespace vellumbra::tools {

// What the proxy does to the datagrams of one direction. Probabilities are
// per datagram, from 0 to 1; times in milliseconds.
struct FaultConditions {
    double Loss = 0.0;
    // A datagram that passes is sent twice, each copy with its own delay.
    double Duplication = 0.0;
    // A datagram held back ReorderMs beyond its delay, so later ones overtake it.
    double Reordering = 0.0;
    std::uint32_t ReorderMs = 30;
    std::uint32_t DelayMs = 0;
    // Each copy's delay is DelayMs plus or minus up to JitterMs, evenly spread.
    std::uint32_t JitterMs = 0;
};

struct FaultProxySettings {
    FaultConditions ToServer;
    FaultConditions ToClient;
    // The same seed and the same arrivals give the same faults.
    std::uint64_t Seed = 1;
};

// A UDP proxy on 127.0.0.1 between clients and one server, with loss,
// duplication, reordering, delay and jitter per direction and a blackout
// switch. Each client address gets its own socket towards the server, so the
// server still tells the clients apart. It runs on its own thread from
// Start until it is destroyed; every method may be called from any thread.
class FaultProxy {
public:
    // listenPort 0 lets the system choose (see Port()).
    static engine::Result<std::unique_ptr<FaultProxy>> Start(const std::string& serverHost,
                                                             std::uint16_t serverPort,
                                                             FaultProxySettings settings,
                                                             std::uint16_t listenPort = 0);
    ~FaultProxy();
    FaultProxy(const FaultProxy&) = delete;
    FaultProxy& operator=(const FaultProxy&) = delete;

    std::uint16_t Port() const;
    // While on, every datagram in either direction is dropped, as when a
    // phone loses its signal.
    void SetBlackout(bool on);
    bool IsBlackout() const;
    void SetConditions(const FaultConditions& toServer, const FaultConditions& toClient);

    struct Counters {
        std::uint64_t Received = 0;
        std::uint64_t Dropped = 0;
        std::uint64_t Duplicated = 0;
        std::uint64_t Delivered = 0;
    };
    Counters Stats() const;

private:
    struct Impl;
    explicit FaultProxy(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> _impl;
};

}  // namespace vellumbra::tools
