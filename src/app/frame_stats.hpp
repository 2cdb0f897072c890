#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vellumbra::app {

// Frame times of a benchmark run, in seconds.
class FrameStats {
public:
    void Add(double seconds) { _samples.push_back(seconds); }
    std::size_t Count() const { return _samples.size(); }
    // 0 without samples.
    double Mean() const;
    // The nearest-rank percentile (0 < fraction <= 1): the smallest sample
    // that at least `fraction` of all samples do not exceed; 0 without samples.
    double Percentile(double fraction) const;
    // "N frames: mean X ms, p99 Y ms".
    std::string Summary() const;

private:
    std::vector<double> _samples;
};

}  // namespace vellumbra::app
