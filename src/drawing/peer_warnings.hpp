#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "platform/engine.hpp"

namespace vellumbra {

// Warnings about what peers send, at most one line per sender and call name
// per second of real time: a peer that floods bad calls cannot flood the log.
// The next line says how many were held back since the last one.
class PeerWarnings {
public:
    static constexpr double INTERVAL_SECONDS = 1.0;

    void Warn(engine::Device& device, std::int32_t sender, const std::string& call,
              const std::string& reason);

private:
    struct Entry {
        double LastLine = 0.0;
        bool HasLine = false;
        std::uint64_t Held = 0;
    };
    std::map<std::pair<std::int32_t, std::string>, Entry> _entries;
};

}  // namespace vellumbra
