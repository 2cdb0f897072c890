/*
 * Passes the first warning for a sender and call straight to the log; repeats inside the interval
 * only raise a counter, which the next logged line reports and resets.
 */
#include "drawing/peer_warnings.hpp"

namespace vellumbra {

void PeerWarnings::Warn(engine::Device& device, std::int32_t sender, const std::string& call,
                        const std::string& reason) {
    const double now = device.GetClock().RealTimeSinceStartup();
    Entry& entry = _entries[{sender, call}];
    // HasLine lets the first warning out even when the clock still reads less than one interval.
    if (entry.HasLine && now - entry.LastLine < INTERVAL_SECONDS) {
        ++entry.Held;
        return;
    }
    if (entry.Held > 0) {
        device.GetLog().Warning("Drawing: \"{}\" from peer {}: {} ({} more held back)", call,
                                sender, reason, entry.Held);
    } else {
        device.GetLog().Warning("Drawing: \"{}\" from peer {}: {}", call, sender, reason);
    }
    entry.LastLine = now;
    entry.HasLine = true;
    entry.Held = 0;
}

}  // namespace vellumbra
