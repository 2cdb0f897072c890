/*
 * Reduces the recorded frame times to a mean and a nearest-rank percentile, both worked out afresh
 * on each call, and prints them in milliseconds.
 */
#include "app/frame_stats.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace vellumbra::app {

double FrameStats::Mean() const {
    if (_samples.empty()) {
        return 0.0;
    }
    return std::accumulate(_samples.begin(), _samples.end(), 0.0) /
           static_cast<double>(_samples.size());
}

double FrameStats::Percentile(double fraction) const {
    if (_samples.empty()) {
        return 0.0;
    }
    std::vector<double> sorted = _samples;
    std::sort(sorted.begin(), sorted.end());
    double rank = std::ceil(std::clamp(fraction, 0.0, 1.0) * static_cast<double>(sorted.size()));
    // Ranks count from 1: 50 samples at 0.99 give ceil(49.5) = 50, so index 49, the slowest; a
    // fraction of 0 gives rank 0, which takes index 0.
    std::size_t index = rank < 1.0 ? 0 : static_cast<std::size_t>(rank) - 1;
    return sorted[std::min(index, sorted.size() - 1)];
}

std::string FrameStats::Summary() const {
    return fmt::format("{} frames: mean {:.3f} ms, p99 {:.3f} ms", Count(), Mean() * 1000.0,
                       Percentile(0.99) * 1000.0);
}

}  // namespace vellumbra::app
